# demo/demo.cmake -- the ready door directory ${CMAKE_BINARY_DIR}/demo: the
# control file, the settings, the help file, and the seven question files built
# from their text sources with the question tool. Each file is rebuilt when its
# source changes. The door shows the help file by its exact name QUOLLEX.HLP,
# so the .ASC and .ANS forms make_help.py also writes are left out.
set(DEMO_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
set(DEMO_CATEGORIES scinat history entertan geograph booklit sports potluck)
set(demo_outputs)

foreach(file triv.ctl trivia.cfg QUOLLEX.HLP)
  add_custom_command(OUTPUT ${DEMO_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${DEMO_SOURCE_DIR}/${file} ${DEMO_DIR}/${file}
    DEPENDS ${DEMO_SOURCE_DIR}/${file}
    COMMENT "demo: ${file}" VERBATIM)
  list(APPEND demo_outputs ${DEMO_DIR}/${file})
endforeach()

if(TARGET trivia-questions)
  foreach(category ${DEMO_CATEGORIES})
    string(TOUPPER ${category} name)
    set(source ${DEMO_SOURCE_DIR}/questions/${category}.txt)
    add_custom_command(OUTPUT ${DEMO_DIR}/${name}.DAT
      COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_DIR}
      COMMAND trivia-questions build ${source} ${DEMO_DIR}/${name}.DAT
      DEPENDS ${source} trivia-questions
      COMMENT "demo: ${name}.DAT" VERBATIM)
    list(APPEND demo_outputs ${DEMO_DIR}/${name}.DAT)
  endforeach()
else()
  message(STATUS "demo: the question tool is not there yet; no question files are built")
endif()

add_custom_target(demo ALL DEPENDS ${demo_outputs})
# `make demo` builds this target alone: the door comes with it.
if(TARGET trivia)
  add_dependencies(demo trivia)
endif()

# `cmake --install` puts the help file and the question files in the door template,
# beside the templates of triv.ctl and trivia.cfg (not the demo's board); the
# listed outputs only, so lock files the question tool leaves stay out.
set(demo_installed ${demo_outputs})
list(FILTER demo_installed EXCLUDE REGEX "/(triv\\.ctl|trivia\\.cfg)$")
install(FILES ${demo_installed} DESTINATION ${TRIVIA_DATA_DIR}/door)

# The question sources keep the form the game shows well: one centred line per
# question, answers a caller can type.
if(TRIVIA_TESTS)
  add_test(NAME demo.questions
           COMMAND /usr/bin/python3 ${DEMO_SOURCE_DIR}/check_questions.py ${DEMO_SOURCE_DIR}/questions)
endif()
