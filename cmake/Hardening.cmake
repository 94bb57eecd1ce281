# Debian's hardening for every program and library built here, in every build: stack
# protector, fortified libc calls, stack clash protection, control-flow protection, PIE and
# a read-only relocation table bound at start (-z relro -z now), as dpkg-buildflags sets them
# with hardening=+all. Applied before any target, so third-party code built here gets it too.
include(CheckCCompilerFlag)
include(CheckPIESupported)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES C CXX)

foreach(_flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "DVK_HAS${_flag}" _var)
  check_c_compiler_flag(${_flag} ${_var})
  if(${_var})
    add_compile_options(${_flag})
  endif()
endforeach()

# Fortified calls need the optimiser (glibc warns, an error with -Werror, without it), and the
# sanitizers replace the same functions with their own checked ones.
if(NOT DVK_SANITIZE)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

add_link_options(-Wl,-z,relro -Wl,-z,now)
