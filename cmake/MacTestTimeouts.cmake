# Per-test time limits for a Mac: a test that hangs there costs minutes, not the workflow's job.
# gtest_discover_tests gives every test 180 s, and its tests exist only once CTest has run the
# discovery, so the limits are set by a CTest script included after the discovered tests, from
# the lists of their names that the discovery leaves (the TEST_LIST variables, by default
# <target>_TESTS). The macOS conversation cases start and wait for real applications (up to
# 30 s for one to launch, 20 s for each activation) and keep a longer limit.
# Included by the top-level CMakeLists.txt on Apple platforms, after every gtest_discover_tests.

set(MAC_ADAPTER_TEST_TIMEOUT 60 CACHE STRING
    "Seconds a test may take on a Mac before CTest stops it")
set(MAC_ADAPTER_APPLICATION_TEST_TIMEOUT 120 CACHE STRING
    "Seconds a macOS conversation case, which drives real applications, may take")

set(mac_test_timeouts_script ${CMAKE_CURRENT_BINARY_DIR}/mac_test_timeouts.cmake)
file(WRITE ${mac_test_timeouts_script} "\
foreach(test IN LISTS adapter_core_tests_TESTS mac_adapter_tests_TESTS conversation_tests_TESTS)
  set_tests_properties(\"\${test}\" PROPERTIES TIMEOUT ${MAC_ADAPTER_TEST_TIMEOUT})
endforeach()
foreach(test IN LISTS mac_conversation_tests)
  set_tests_properties(\"\${test}\" PROPERTIES TIMEOUT ${MAC_ADAPTER_APPLICATION_TEST_TIMEOUT})
endforeach()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${mac_test_timeouts_script})
