# lld links the test programs (large with debug information and sanitizers) several times
# faster than the default linker; the default stays where lld is not installed.
option(TESSEL_LLD "Link with lld when it is installed" ON)
if(TESSEL_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld tessel_has_lld)
  if(tessel_has_lld)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
