# Helpers that give every library, program and test of the tree the same build rules.

set(VANTREL_WARNINGS -Wall -Wextra -Werror)

# Under the thread sanitizer every test and program carries the suppressions for the uninstrumented
# gRPC, Abseil and protobuf libraries; under the undefined-behaviour sanitizer, the option that makes
# a finding end the process. These are the tree's only definitions of the sanitizers' default hooks.
set(VANTREL_SANITIZER_SOURCES)
if(SANITIZE MATCHES "thread")
  list(APPEND VANTREL_SANITIZER_SOURCES ${CMAKE_SOURCE_DIR}/cmake/tsan_suppressions.cpp)
endif()
if(SANITIZE MATCHES "undefined")
  list(APPEND VANTREL_SANITIZER_SOURCES ${CMAKE_SOURCE_DIR}/cmake/ubsan_options.cpp)
endif()

# vantrel_without_vptr_check(target ...): the targets' code is built without the undefined-behaviour
# sanitizer's check of dynamic types. The check reads each vtable through a pipe of its own; in a
# process out of descriptors that fails, and every object checked then is reported as having an
# invalid type, a false report that ends the process. The gateway is tested out of descriptors, so its
# code, the gRPC runtime and the generated code go without that one check; the address sanitizer
# still catches the use of destroyed objects, and every other program keeps the check.
function(vantrel_without_vptr_check)
  if(SANITIZE MATCHES "undefined")
    foreach(target ${ARGN})
      target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endforeach()
  endif()
endfunction()

# vantrel_library(name SOURCES ... [DEPS ...]): a static library of ours.
function(vantrel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VANTREL_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# vantrel_program(name SOURCES ... [DEPS ...]): an executable of ours.
function(vantrel_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${VANTREL_SANITIZER_SOURCES})
  target_compile_options(${name} PRIVATE ${VANTREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# vantrel_test(name SOURCES ... [DEPS ...] [LABELS ...] [PROPERTIES ...]): a GoogleTest binary
# registered with CTest; PROPERTIES are CTest properties of each of its tests.
# Tests are listed when CTest runs, not at build time, so a build does not start every test binary.
function(vantrel_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${VANTREL_SANITIZER_SOURCES})
  target_compile_options(${name} PRIVATE ${VANTREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VANTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(properties ${A_PROPERTIES})
  if(A_LABELS)
    list(APPEND properties LABELS "${A_LABELS}")
  endif()
  if(properties)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 TEST_PREFIX "${name}."
      PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 TEST_PREFIX "${name}.")
  endif()
endfunction()

# A static library of the code protoc and the gRPC plugin generate for PROTOS (paths below ROOT)
# into GEN, whose folder its users include.
function(vantrel_grpc_library name)
  cmake_parse_arguments(A "" "ROOT;GEN" "PROTOS;DEPS" ${ARGN})
  set(sources)
  foreach(proto ${A_PROTOS})
    get_filename_component(stem ${proto} NAME_WE)
    set(out ${A_GEN}/${stem})
    add_custom_command(
      OUTPUT ${out}.pb.cc ${out}.pb.h ${out}.grpc.pb.cc ${out}.grpc.pb.h
      COMMAND ${CMAKE_COMMAND} -E make_directory ${A_GEN}
      COMMAND protobuf::protoc
        --proto_path=${A_ROOT}
        --cpp_out=${A_GEN}
        --grpc_out=${A_GEN}
        --plugin=protoc-gen-grpc=$<TARGET_FILE:gRPC::grpc_cpp_plugin>
        ${A_ROOT}/${proto}
      DEPENDS ${A_ROOT}/${proto}
      COMMENT "Generating code for ${proto}")
    list(APPEND sources ${out}.pb.cc ${out}.grpc.pb.cc)
  endforeach()
  add_library(${name} STATIC ${sources})
  vantrel_without_vptr_check(${name})
  target_include_directories(${name} SYSTEM PUBLIC ${A_GEN})
  target_link_libraries(${name} PUBLIC ${A_DEPS} gRPC::grpc++ protobuf::libprotobuf)
endfunction()

# vantrel_contract(name PROTOS a.proto ... [DEPS contract_x ...]): generated message and gRPC code of
# one schema, as a static library whose headers are found as "<file>.pb.h" and "<file>.grpc.pb.h".
set(VANTREL_CONTRACT_GEN ${CMAKE_BINARY_DIR}/contracts)
function(vantrel_contract name)
  cmake_parse_arguments(A "" "" "PROTOS;DEPS" ${ARGN})
  vantrel_grpc_library(${name} ROOT ${CMAKE_SOURCE_DIR}/contracts GEN ${VANTREL_CONTRACT_GEN}
                       PROTOS ${A_PROTOS} DEPS ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY VANTREL_CONTRACTS ${name})
endfunction()

# A test's own schema, in the calling folder: generated apart from the system's contracts, with its
# own proto path.
function(vantrel_test_contract name proto)
  vantrel_grpc_library(${name} ROOT ${CMAKE_CURRENT_SOURCE_DIR} GEN ${CMAKE_CURRENT_BINARY_DIR}/gen PROTOS ${proto})
endfunction()
