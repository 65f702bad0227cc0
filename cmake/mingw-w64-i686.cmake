# Cross build for 32-bit Windows with MinGW-w64: the only Windows that runs
# DOS programs (NTVDM), and so a DOS host, beside palvorn.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-cross.cmake)
