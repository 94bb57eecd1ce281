# Where `cmake --install` puts things, fixed before any folder asks GNUInstallDirs: libraries
# in the multiarch folder as Debian does (lib/x86_64-linux-gnu), whatever the prefix.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)

# Installed programs find libdvk beside them (prefix/lib/<multiarch>) without any path into
# the build tree; in the system folders the loader finds it and no RUNPATH is written.
if(NOT CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$|^/usr/local/?$")
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
