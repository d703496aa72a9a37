# Packages a jar the way Java users consume it: the jar itself in the build's bin/ folder, and a
# Maven-layout file repository in the build's maven/ folder with the jar, its pom.xml and its
# -sources and -javadoc jars, all of one version: the project's.
#
# tolvex_java_artifact(<target>
#   ARTIFACT_ID <id>              file and Maven name, e.g. tolvexj
#   NAME <text> DESCRIPTION <text>
#   MODULE <name>                 the jar's module (its Automatic-Module-Name; a module-info.class
#                                 among the classes names it too, and gets the version)
#   [CLASSES_JAR <add_jar target>] the compiled classes, when the jar has any
#   [SOURCE_DIR <dir>]            their sources, for the -sources jar and the Javadoc
#   [OVERVIEW <file>]             the Javadoc's overview page
#   [CLASS_PATH <jar>...]         jars the Javadoc needs to resolve the sources' imports
#   [NATIVES <platform> <file>...] native libraries, stored as natives/<platform>/<file name>;
#                                 a file may be a generator expression
#   [RESOURCES <folder> <file>...] files stored as <folder>/<file name>, pairs like NATIVES
#   [LINKS_TO <target>]           an artifact of ours whose Javadoc this one's links to
#   [DEPENDS_ON <artifact id>...] our artifacts this one needs at run time (pom dependencies)
#   [DEPENDS <target>...])        targets that make the natives
# The <target> builds it all and has the JAR_FILE property, so add_jar(INCLUDE_JARS) and tests
# can use it like any jar.
set(TOLVEX_JAVA_GROUP_ID com.velnor.tolvex)
# What every pom says of the project: where it lives, its licence, the Java release it needs.
set(TOLVEX_PROJECT_URL https://tolvex.velnor.example/)
set(TOLVEX_LICENSE_NAME "Velnor Tolvex SDK licence")
set(TOLVEX_LICENSE_URL https://tolvex.velnor.example/licence)
set(TOLVEX_JAVA_RELEASE 17)
set(TOLVEX_MAVEN_REPOSITORY ${CMAKE_BINARY_DIR}/maven CACHE INTERNAL
  "The Maven-layout repository that the build writes its Java artifacts into")
set(tolvex_java_artifact_script ${CMAKE_CURRENT_LIST_DIR}/PackageJavaArtifact.cmake)

function(tolvex_java_artifact target)
  cmake_parse_arguments(ARG ""
    "ARTIFACT_ID;NAME;DESCRIPTION;MODULE;CLASSES_JAR;SOURCE_DIR;OVERVIEW;LINKS_TO"
    "CLASS_PATH;NATIVES;RESOURCES;DEPENDS_ON;DEPENDS" ${ARGN})
  set(jar ${CMAKE_BINARY_DIR}/bin/${ARG_ARTIFACT_ID}.jar)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${ARG_ARTIFACT_ID}-package)
  set(depends ${ARG_DEPENDS} ${tolvex_java_artifact_script})
  set(classes_jar "")
  if(ARG_CLASSES_JAR)
    set(classes_jar $<TARGET_PROPERTY:${ARG_CLASSES_JAR},JAR_FILE>)
    list(APPEND depends ${ARG_CLASSES_JAR} ${classes_jar})
  endif()
  if(ARG_SOURCE_DIR)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_SOURCE_DIR}/*.java)
    list(APPEND depends ${sources})
  endif()
  if(ARG_OVERVIEW)
    list(APPEND depends ${ARG_OVERVIEW})
  endif()
  foreach(dependency IN LISTS ARG_CLASS_PATH)
    if(TARGET ${dependency})
      list(APPEND depends ${dependency})
    endif()
  endforeach()
  # The other artifact's Javadoc, linked to where the project publishes it.
  set(link_url "")
  set(link_dir "")
  if(ARG_LINKS_TO)
    get_target_property(link_dir ${ARG_LINKS_TO} JAVADOC_DIR)
    get_target_property(link_artifact ${ARG_LINKS_TO} ARTIFACT_ID)
    set(link_url ${TOLVEX_PROJECT_URL}apidocs/${link_artifact}/${PROJECT_VERSION}/)
    list(APPEND depends ${ARG_LINKS_TO})
  endif()
  # Lists go to the script with ; replaced, since the command line would split them.
  list(JOIN ARG_NATIVES "|" natives)
  list(JOIN ARG_RESOURCES "|" resources)
  foreach(resource IN LISTS ARG_RESOURCES)
    if(EXISTS ${resource})
      list(APPEND depends ${resource})
    endif()
  endforeach()
  list(JOIN ARG_DEPENDS_ON "|" depends_on)
  set(class_path "")
  foreach(entry IN LISTS ARG_CLASS_PATH)
    if(TARGET ${entry})
      list(APPEND class_path $<TARGET_PROPERTY:${entry},JAR_FILE>)
    else()
      list(APPEND class_path ${entry})
    endif()
  endforeach()
  list(JOIN class_path "|" class_path)
  set(repository_folder ${TOLVEX_MAVEN_REPOSITORY}/com/velnor/tolvex/${ARG_ARTIFACT_ID}/${PROJECT_VERSION})
  add_custom_command(OUTPUT ${jar} ${repository_folder}/${ARG_ARTIFACT_ID}-${PROJECT_VERSION}.pom
    COMMAND ${CMAKE_COMMAND}
      -DJAR_TOOL=${Java_JAR_EXECUTABLE} -DJAVADOC=${Java_JAVADOC_EXECUTABLE}
      -DGROUP_ID=${TOLVEX_JAVA_GROUP_ID} -DARTIFACT_ID=${ARG_ARTIFACT_ID}
      -DVERSION=${PROJECT_VERSION} "-DNAME=${ARG_NAME}" "-DDESCRIPTION=${ARG_DESCRIPTION}"
      "-DPROJECT_URL=${TOLVEX_PROJECT_URL}" "-DLICENSE_NAME=${TOLVEX_LICENSE_NAME}"
      "-DLICENSE_URL=${TOLVEX_LICENSE_URL}" -DJAVA_RELEASE=${TOLVEX_JAVA_RELEASE}
      -DMODULE=${ARG_MODULE} -DCLASSES_JAR=${classes_jar} -DSOURCE_DIR=${ARG_SOURCE_DIR}
      -DOVERVIEW=${ARG_OVERVIEW}
      "-DCLASS_PATH=${class_path}" "-DNATIVES=${natives}" "-DDEPENDS_ON=${depends_on}"
      "-DRESOURCES=${resources}" -DLINK_URL=${link_url} -DLINK_DIR=${link_dir}
      -DWORK=${work} -DJAR=${jar} -DREPOSITORY=${TOLVEX_MAVEN_REPOSITORY}
      -P ${tolvex_java_artifact_script}
    DEPENDS ${depends}
    COMMENT "Packaging ${ARG_ARTIFACT_ID} ${PROJECT_VERSION}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${jar})
  set_target_properties(${target} PROPERTIES JAR_FILE ${jar} JAVADOC_DIR ${work}/javadoc
    ARTIFACT_ID ${ARG_ARTIFACT_ID})
endfunction()
