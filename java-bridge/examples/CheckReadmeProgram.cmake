# The docs page shows the program as it is: fails when the two differ.
file(READ ${README} readme)
file(READ ${PROGRAM} program)
string(FIND "${readme}" "```java\n${program}```\n" position)
if(position EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${PROGRAM} as it is, in a ```java block")
endif()
