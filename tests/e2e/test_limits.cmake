# Test properties that only some end-to-end tests need; read by ctest after the tests were listed.
# The resources run goes through a thousand device losses and resets: on a busy machine it needs more
# than the usual limit (its engine run has its own limit, below this one).
set_tests_properties(Resources.EveryKindSurvivesDeviceResetsAndAGroupDelete PROPERTIES TIMEOUT 600)
