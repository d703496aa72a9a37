# Run by tolvex_java_artifact (TolvexJavaArtifact.cmake) at build time, with its arguments as -D
# variables; lists arrive joined with "|".
string(REPLACE "|" ";" natives "${NATIVES}")
string(REPLACE "|" ";" depends_on "${DEPENDS_ON}")
string(REPLACE "|" ";" class_path "${CLASS_PATH}")
string(REPLACE "|" ";" resources "${RESOURCES}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(contents ${WORK}/contents)
file(MAKE_DIRECTORY ${contents})
if(CLASSES_JAR)
  run(${CMAKE_COMMAND} -E chdir ${contents} ${JAR_TOOL} xf ${CLASSES_JAR})
  file(REMOVE_RECURSE ${contents}/META-INF)
endif()
while(natives)
  list(POP_FRONT natives platform file)
  file(COPY ${file} DESTINATION ${contents}/natives/${platform})
endwhile()

while(resources)
  list(POP_FRONT resources folder file)
  file(COPY ${file} DESTINATION ${contents}/${folder})
endwhile()

# A named module carries the version in its descriptor, which a jlink image keeps (the manifest's
# module name counts only for a jar without one).
file(WRITE ${WORK}/MANIFEST.MF
  "Implementation-Title: ${NAME}\n"
  "Implementation-Version: ${VERSION}\n"
  "Implementation-Vendor: Velnor\n"
  "Automatic-Module-Name: ${MODULE}\n")
set(module_version "")
if(EXISTS ${contents}/module-info.class)
  set(module_version --module-version ${VERSION})
endif()
set(name ${ARTIFACT_ID}-${VERSION})
run(${JAR_TOOL} --create --file ${WORK}/${name}.jar --manifest ${WORK}/MANIFEST.MF
  ${module_version} -C ${contents} .)

# Javadoc and sources exist for every artifact; a jar of natives only documents itself in words.
set(doc ${WORK}/javadoc)
set(sources ${SOURCE_DIR})
if(NOT SOURCE_DIR)
  set(sources ${WORK}/sources)
  file(WRITE ${sources}/README.txt "${NAME} ${VERSION}: ${DESCRIPTION}\n")
  file(MAKE_DIRECTORY ${doc})
  file(COPY ${sources}/README.txt DESTINATION ${doc})
else()
  list(JOIN class_path ":" javadoc_class_path)
  # A real module documents what it exports, and nothing of its internals; the modules it
  # requires come from the module path.
  set(class_path_option "")
  if(EXISTS ${SOURCE_DIR}/module-info.java)
    set(documented --module ${MODULE})
    if(javadoc_class_path)
      set(class_path_option --module-path ${javadoc_class_path})
    endif()
  else()
    set(documented -subpackages com)
    if(javadoc_class_path)
      set(class_path_option -classpath ${javadoc_class_path})
    endif()
  endif()
  set(link "")
  if(LINK_URL)
    set(link -linkoffline ${LINK_URL} ${LINK_DIR})
  endif()
  set(overview "")
  if(OVERVIEW)
    set(overview -overview ${OVERVIEW})
  endif()
  run(${JAVADOC} -quiet -Xdoclint:all -Werror -d ${doc} -sourcepath ${SOURCE_DIR}
    ${class_path_option} ${documented} ${overview} ${link} -doctitle "${NAME} ${VERSION}"
    -windowtitle "${NAME} ${VERSION}")
endif()
run(${JAR_TOOL} --create --file ${WORK}/${name}-sources.jar -C ${sources} .)
run(${JAR_TOOL} --create --file ${WORK}/${name}-javadoc.jar -C ${doc} .)

set(dependencies "")
foreach(dependency IN LISTS depends_on)
  string(APPEND dependencies
    "    <dependency>\n"
    "      <groupId>${GROUP_ID}</groupId>\n"
    "      <artifactId>${dependency}</artifactId>\n"
    "      <version>${VERSION}</version>\n"
    "    </dependency>\n")
endforeach()
if(dependencies)
  set(dependencies "  <dependencies>\n${dependencies}  </dependencies>\n")
endif()
file(WRITE ${WORK}/${name}.pom
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
  "<project xmlns=\"http://maven.apache.org/POM/4.0.0\"\n"
  "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
  "    xsi:schemaLocation=\"http://maven.apache.org/POM/4.0.0 https://maven.apache.org/xsd/maven-4.0.0.xsd\">\n"
  "  <modelVersion>4.0.0</modelVersion>\n"
  "  <groupId>${GROUP_ID}</groupId>\n"
  "  <artifactId>${ARTIFACT_ID}</artifactId>\n"
  "  <version>${VERSION}</version>\n"
  "  <packaging>jar</packaging>\n"
  "  <name>${NAME}</name>\n"
  "  <description>${DESCRIPTION}</description>\n"
  "  <url>${PROJECT_URL}</url>\n"
  "  <licenses>\n"
  "    <license>\n"
  "      <name>${LICENSE_NAME}</name>\n"
  "      <url>${LICENSE_URL}</url>\n"
  "      <distribution>repo</distribution>\n"
  "    </license>\n"
  "  </licenses>\n"
  "  <properties>\n"
  "    <maven.compiler.release>${JAVA_RELEASE}</maven.compiler.release>\n"
  "  </properties>\n"
  "${dependencies}"
  "</project>\n")

string(REPLACE "." "/" group_path ${GROUP_ID})
set(folder ${REPOSITORY}/${group_path}/${ARTIFACT_ID}/${VERSION})
file(MAKE_DIRECTORY ${folder})
# Every file beside its .sha1 and .sha256, as a remote repository serves them, so that strict
# checksum checking passes.
function(write_with_checksums source target)
  file(COPY_FILE ${source} ${target})
  foreach(algorithm SHA1 SHA256)
    file(${algorithm} ${target} digest)
    string(TOLOWER ${algorithm} extension)
    file(WRITE ${target}.${extension} "${digest}")
  endforeach()
endfunction()
foreach(file ${name}.jar ${name}-sources.jar ${name}-javadoc.jar ${name}.pom)
  write_with_checksums(${WORK}/${file} ${folder}/${file})
endforeach()
# The metadata both as a local repository (maven-metadata-local.xml) and as a remote one
# (maven-metadata.xml, with checksums) names it.
string(TIMESTAMP updated "%Y%m%d%H%M%S" UTC)
file(WRITE ${WORK}/maven-metadata.xml
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
  "<metadata>\n"
  "  <groupId>${GROUP_ID}</groupId>\n"
  "  <artifactId>${ARTIFACT_ID}</artifactId>\n"
  "  <versioning>\n"
  "    <latest>${VERSION}</latest>\n"
  "    <release>${VERSION}</release>\n"
  "    <versions>\n"
  "      <version>${VERSION}</version>\n"
  "    </versions>\n"
  "    <lastUpdated>${updated}</lastUpdated>\n"
  "  </versioning>\n"
  "</metadata>\n")
foreach(metadata maven-metadata.xml maven-metadata-local.xml)
  write_with_checksums(${WORK}/maven-metadata.xml
    ${REPOSITORY}/${group_path}/${ARTIFACT_ID}/${metadata})
endforeach()
file(COPY_FILE ${WORK}/${name}.jar ${JAR})
