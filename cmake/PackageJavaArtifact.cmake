# Run by tolvex_java_artifact (TolvexJavaArtifact.cmake) at build time, with its arguments as -D
# variables; lists arrive joined with "|".
string(REPLACE "|" ";" natives "${NATIVES}")
string(REPLACE "|" ";" depends_on "${DEPENDS_ON}")
string(REPLACE "|" ";" class_path "${CLASS_PATH}")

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

file(WRITE ${WORK}/MANIFEST.MF
  "Implementation-Title: ${NAME}\n"
  "Implementation-Version: ${VERSION}\n"
  "Implementation-Vendor: Velnor\n"
  "Automatic-Module-Name: ${MODULE}\n")
set(name ${ARTIFACT_ID}-${VERSION})
run(${JAR_TOOL} --create --file ${WORK}/${name}.jar --manifest ${WORK}/MANIFEST.MF -C ${contents} .)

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
  set(class_path_option "")
  if(javadoc_class_path)
    set(class_path_option -classpath ${javadoc_class_path})
  endif()
  # A real module documents what it exports, and nothing of its internals.
  if(EXISTS ${SOURCE_DIR}/module-info.java)
    set(documented --module ${MODULE})
  else()
    set(documented -subpackages com)
  endif()
  run(${JAVADOC} -quiet -Xdoclint:all -Werror -d ${doc} -sourcepath ${SOURCE_DIR}
    ${class_path_option} ${documented} -doctitle "${NAME} ${VERSION}")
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
  "${dependencies}"
  "</project>\n")

string(REPLACE "." "/" group_path ${GROUP_ID})
set(folder ${REPOSITORY}/${group_path}/${ARTIFACT_ID}/${VERSION})
file(MAKE_DIRECTORY ${folder})
foreach(file ${name}.jar ${name}-sources.jar ${name}-javadoc.jar ${name}.pom)
  file(COPY_FILE ${WORK}/${file} ${folder}/${file})
endforeach()
file(WRITE ${REPOSITORY}/${group_path}/${ARTIFACT_ID}/maven-metadata-local.xml
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
  "<metadata>\n"
  "  <groupId>${GROUP_ID}</groupId>\n"
  "  <artifactId>${ARTIFACT_ID}</artifactId>\n"
  "  <versioning>\n"
  "    <release>${VERSION}</release>\n"
  "    <versions>\n"
  "      <version>${VERSION}</version>\n"
  "    </versions>\n"
  "  </versioning>\n"
  "</metadata>\n")
file(COPY_FILE ${WORK}/${name}.jar ${JAR})
