# Warning flags shared by the native and the cross build: all on, and clean.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion)
option(ORV_WERROR "Treat warnings as errors" ON)
if(ORV_WERROR)
  add_compile_options(-Werror)
endif()
