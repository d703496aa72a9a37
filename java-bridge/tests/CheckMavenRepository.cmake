# The Maven-layout repository the build wrote: for each artifact (ARTIFACTS, "|"-separated) its
# jar, pom, -sources and -javadoc jars under group/artifact/version, the jar's manifest naming
# the version and a module, and the pom naming the artifact and version.
string(REPLACE "|" ";" artifacts "${ARTIFACTS}")
foreach(artifact IN LISTS artifacts)
  set(folder ${REPOSITORY}/com/velnor/tolvex/${artifact}/${VERSION})
  set(name ${artifact}-${VERSION})
  foreach(file ${name}.jar ${name}.pom ${name}-sources.jar ${name}-javadoc.jar)
    if(NOT EXISTS ${folder}/${file})
      message(FATAL_ERROR "missing ${folder}/${file}")
    endif()
  endforeach()
  set(unpacked ${WORK}/${artifact})
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${unpacked})
  execute_process(COMMAND ${JAR_TOOL} xf ${folder}/${name}.jar META-INF/MANIFEST.MF
    WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE result)
  file(READ ${unpacked}/META-INF/MANIFEST.MF manifest)
  if(NOT manifest MATCHES "Implementation-Version: ${VERSION}\r?\n"
      OR NOT manifest MATCHES "Automatic-Module-Name: com\\.velnor\\.tolvex")
    message(FATAL_ERROR "${name}.jar's manifest lacks the version or module name:\n${manifest}")
  endif()
  file(READ ${folder}/${name}.pom pom)
  if(NOT pom MATCHES "<artifactId>${artifact}</artifactId>\n  <version>${VERSION}</version>")
    message(FATAL_ERROR "${name}.pom names another artifact or version:\n${pom}")
  endif()
endforeach()
message(STATUS "repository complete: ${ARTIFACTS}")
