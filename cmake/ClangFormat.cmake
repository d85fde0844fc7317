# `format` rewrites the sources in place; `format-check` fails when one would change.
find_program(CLANG_FORMAT_EXE NAMES clang-format clang-format-14)
if(CLANG_FORMAT_EXE)
    file(GLOB_RECURSE VORTIQ_FORMAT_SOURCES CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/platform/*.[ch]pp ${PROJECT_SOURCE_DIR}/platform/*.h
         ${PROJECT_SOURCE_DIR}/core/*.[ch]pp ${PROJECT_SOURCE_DIR}/core/*.h
         ${PROJECT_SOURCE_DIR}/remote/*.[ch]pp ${PROJECT_SOURCE_DIR}/remote/*.h
         ${PROJECT_SOURCE_DIR}/local/*.[ch]pp ${PROJECT_SOURCE_DIR}/local/*.h
         ${PROJECT_SOURCE_DIR}/clients/*.[ch]pp ${PROJECT_SOURCE_DIR}/clients/*.h
         ${PROJECT_SOURCE_DIR}/ui/*.[ch]pp ${PROJECT_SOURCE_DIR}/ui/*.h
         ${PROJECT_SOURCE_DIR}/app/*.[ch]pp ${PROJECT_SOURCE_DIR}/app/*.h
         ${PROJECT_SOURCE_DIR}/res/*.[ch]pp ${PROJECT_SOURCE_DIR}/res/*.h
         ${PROJECT_SOURCE_DIR}/tools/*.[ch]pp ${PROJECT_SOURCE_DIR}/tools/*.h
         ${PROJECT_SOURCE_DIR}/tests/*.[ch]pp ${PROJECT_SOURCE_DIR}/tests/*.h
         ${PROJECT_SOURCE_DIR}/bench/*.[ch]pp ${PROJECT_SOURCE_DIR}/bench/*.h
         ${PROJECT_SOURCE_DIR}/fuzz/*.[ch]pp ${PROJECT_SOURCE_DIR}/fuzz/*.h)
    add_custom_target(format COMMAND ${CLANG_FORMAT_EXE} -i ${VORTIQ_FORMAT_SOURCES})
    add_custom_target(format-check
                      COMMAND ${CLANG_FORMAT_EXE} --dry-run --Werror ${VORTIQ_FORMAT_SOURCES})
endif()
