# Installs the built tree into a scratch prefix and builds and runs a consumer project against it.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX_COMPILER=... -P CheckInstall.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
file(GLOB_RECURSE private_headers ${WORK_DIR}/prefix/include/*)
list(FILTER private_headers INCLUDE REGEX "/detail/")
if(private_headers)
  message(FATAL_ERROR "private headers were installed: ${private_headers}")
endif()
execute_process(COMMAND ${WORK_DIR}/prefix/bin/pkgtool --version RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "the installed pkgtool does not run: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/fixtures/consumer -B ${WORK_DIR}/build
  -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_CXX_COMPILER=${CXX_COMPILER} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the consumer failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the consumer failed: ${rc}")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the consumer failed: ${rc}")
endif()

# README's module project, exactly as written there (its CMakeLists.txt and game.cpp blocks),
# configured the way README says: it builds without a warning.
file(READ ${SOURCE_DIR}/README.md readme)
string(REGEX MATCH "```cmake\n([^`]*)```" cmake_block "${readme}")
set(readme_cmake "${CMAKE_MATCH_1}")
string(REGEX MATCH "```cpp\n([^`]*)```" cpp_block "${readme}")
set(readme_cpp "${CMAKE_MATCH_1}")
if(NOT readme_cmake MATCHES "project\\(" OR NOT readme_cpp MATCHES "Component")
  message(FATAL_ERROR "README has no complete module project (a cmake and a cpp block)")
endif()
file(WRITE ${WORK_DIR}/readme/CMakeLists.txt "${readme_cmake}")
file(WRITE ${WORK_DIR}/readme/game.cpp "${readme_cpp}")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/readme -B ${WORK_DIR}/readme/build
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR err MATCHES "CMake Warning")
  message(FATAL_ERROR "README's module project does not configure cleanly: ${rc}\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/readme/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "README's module project does not build: ${rc}")
endif()

# The installed keel-launcher --demo runs on the installed demo content and keeps its data in the
# user's data folder (never in the build tree); without installed content it says so.
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${WORK_DIR}/xdg
  ${WORK_DIR}/prefix/bin/keel-launcher --demo --dialog cancel
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err INPUT_FILE /dev/null TIMEOUT 120)
if(rc OR NOT IS_DIRECTORY ${WORK_DIR}/xdg/keel-launcher-demo/BundleCache
   OR NOT err MATCHES "packaged assets: ${WORK_DIR}/prefix/share/keel/demo/packaged")
  message(FATAL_ERROR "the installed keel-launcher --demo failed: ${rc}\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR}/prefix/share/keel/demo)
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${WORK_DIR}/xdg
  ${WORK_DIR}/prefix/bin/keel-launcher --demo --dialog cancel
  RESULT_VARIABLE rc ERROR_VARIABLE err INPUT_FILE /dev/null TIMEOUT 60)
if(NOT rc EQUAL 2 OR NOT err MATCHES "no demo content installed")
  message(FATAL_ERROR "keel-launcher --demo without installed content: ${rc}\n${err}")
endif()
