# The POSIX platform layer, a file per behaviour (src/platform/posix/), and
# the calls in which Linux and macOS differ, under the same names in a
# folder of each system's own: the program's path, access lists, signals.
function(bmp2planes_posix_layer system)
  target_sources(bmp2planes_core PRIVATE
    src/platform/posix/paths.cpp src/platform/posix/location.cpp src/platform/posix/process.cpp
    src/platform/posix/replace.cpp src/platform/posix/key_wait.cpp
    src/platform/${system}/program_path.cpp src/platform/${system}/access_list.cpp
    src/platform/${system}/signals.cpp)
endfunction()
