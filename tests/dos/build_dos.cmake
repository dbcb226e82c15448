# Brings the DOS build up to date before the DOS tests run (the CTest
# fixture dos_programs): configures BUILD_DIR with the DOS toolchain when it
# has not been, then builds it. Without dosbox the DOS tests skip and
# nothing is built.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -P build_dos.cmake
find_program(_dosbox dosbox)
if(NOT _dosbox)
  message(STATUS "dosbox is not installed: no DOS build, the DOS tests skip")
  return()
endif()
if(NOT EXISTS ${BUILD_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR}
            -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/dos.cmake -DTEV_WERROR=ON
    RESULT_VARIABLE _configured)
  if(NOT _configured EQUAL 0)
    message(FATAL_ERROR "the DOS build in ${BUILD_DIR} could not be configured")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} -j 4 RESULT_VARIABLE _built)
if(NOT _built EQUAL 0)
  message(FATAL_ERROR "the DOS build in ${BUILD_DIR} failed: the DOS tests would run stale programs")
endif()
