# Makes tidewell-win.zip: both Windows modules and the pluginst.inf that
# names them, checked to be of the bitness their names promise.
#   cmake -DOBJDUMP=... -DOUT=<dir> -DWFX=<32-bit module> -DWFX64=<64-bit module> -DINF=<pluginst.inf>
#         -P package-win.cmake
foreach(pair "WFX;pei-i386" "WFX64;pei-x86-64")
  list(GET pair 0 var)
  list(GET pair 1 format)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "${${var}} is missing: build the win32-release and win64-release presets first")
  endif()
  execute_process(COMMAND ${OBJDUMP} -f "${${var}}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dump MATCHES "file format ${format}\n")
    message(FATAL_ERROR "${${var}} is not a ${format} module")
  endif()
endforeach()
set(stage ${OUT}/tidewell-win)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(COPY_FILE ${WFX} ${stage}/tidewell.wfx)
file(COPY_FILE ${WFX64} ${stage}/tidewell.wfx64)
file(COPY_FILE ${INF} ${stage}/pluginst.inf)
file(REMOVE ${OUT}/tidewell-win.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/tidewell-win.zip --format=zip
                        tidewell.wfx tidewell.wfx64 pluginst.inf
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${OUT}/tidewell-win.zip")
endif()
message(STATUS "${OUT}/tidewell-win.zip: tidewell.wfx, tidewell.wfx64, pluginst.inf")
