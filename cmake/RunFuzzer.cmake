# cmake -DFUZZER=... -DWORK=... -DCORPUS=... -DSEED=... -DRUNS=... -P RunFuzzer.cmake
# One deterministic fuzz run: the committed corpus (with its kept findings) is
# replayed first, then RUNS mutations from SEED. The work folder that receives
# new inputs starts empty, so every run begins from the committed corpus alone
# and one commit gives one verdict on any machine. No time limits: a timed run
# explores as far as the machine's speed allows, which differs between runs.
# Address randomisation is switched off for the run: libFuzzer's mutations
# depend on code addresses, so with it the same seed takes another path.
foreach(v FUZZER WORK CORPUS SEED RUNS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "RunFuzzer: ${v} not set")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${CORPUS}")
  message(FATAL_ERROR "RunFuzzer: no corpus folder ${CORPUS}")
endif()
find_program(SETARCH setarch)
if(NOT SETARCH)
  message(FATAL_ERROR "RunFuzzer: setarch (util-linux) is needed for a repeatable run")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(cmd "${SETARCH}" -R "${FUZZER}" -seed=${SEED} -runs=${RUNS} -reload=0 -timeout=25 -rss_limit_mb=2048
        -print_final_stats=1 -artifact_prefix=${WORK}/ "${WORK}" "${CORPUS}")
execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(WRITE "${WORK}.log" "${out}")
if(NOT rc EQUAL 0)
  message("${out}")
  message(FATAL_ERROR "fuzzer ended with ${rc}; the input that failed is in ${WORK}")
endif()
# CTest keeps only the start of a passing test's output: the verdict and the
# coverage counts first, the whole log beside the work folder.
string(REGEX MATCHALL "[^\n]*(INITED|DONE|stat::)[^\n]*" summary "${out}")
string(REPLACE ";" "\n" summary "${summary}")
message("${summary}\n(full log: ${WORK}.log)")
