# GoogleTest for a cross build. find_package(GTest) finds only the build
# host's copy, which cannot link into target programs, so when cross
# compiling GoogleTest is built from source with the project's own compiler
# (Debian's googletest package puts the sources in /usr/src/googletest) and
# the targets get the names the installed package gives: GTest::gtest,
# GTest::gtest_main, GTest::gmock, GTest::gmock_main.
if(CMAKE_CROSSCOMPILING)
  set(_bank_gtest_default ON)
else()
  set(_bank_gtest_default OFF)
endif()
option(BANK_GTEST_FROM_SOURCE "Build GoogleTest from source instead of finding it"
       ${_bank_gtest_default})
set(BANK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")

if(BANK_GTEST_FROM_SOURCE AND BANK_BUILD_TESTS)
  if(NOT EXISTS ${BANK_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${BANK_GTEST_SOURCE_DIR} "
                        "(install Debian's googletest package or set BANK_GTEST_SOURCE_DIR)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # MSVC: the same C runtime (/MD) as the project's code.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # Static GoogleTest, whatever the project builds its own libraries as.
  set(BUILD_SHARED_LIBS OFF)
  add_subdirectory(${BANK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                   SYSTEM)
  foreach(_bank_gtest_lib gtest gtest_main gmock gmock_main)
    # The project's -Werror is for the project's code, not GoogleTest's.
    get_target_property(_bank_gtest_options ${_bank_gtest_lib} COMPILE_OPTIONS)
    if(_bank_gtest_options)
      list(REMOVE_ITEM _bank_gtest_options -Werror /WX)
      set_target_properties(${_bank_gtest_lib} PROPERTIES COMPILE_OPTIONS "${_bank_gtest_options}")
    endif()
    if(NOT TARGET GTest::${_bank_gtest_lib})
      add_library(GTest::${_bank_gtest_lib} ALIAS ${_bank_gtest_lib})
    endif()
  endforeach()

  # find_package(GTest REQUIRED) in tests/ then finds this empty package: the
  # targets above already exist.
  set(_bank_gtest_config_dir ${CMAKE_BINARY_DIR}/gtest-from-source)
  file(WRITE ${_bank_gtest_config_dir}/GTestConfig.cmake
       "# GoogleTest targets are built from source in this build.\n")
  file(WRITE ${_bank_gtest_config_dir}/GTestConfigVersion.cmake
       "set(PACKAGE_VERSION_COMPATIBLE TRUE)\nset(PACKAGE_VERSION_EXACT FALSE)\n")
  set(GTest_DIR ${_bank_gtest_config_dir} CACHE PATH "GoogleTest package" FORCE)
endif()
