# The page set, compressed into tessel_context at build time. The pages come from the Vite
# project in ui/ when its dependencies are installed (built into this build folder, so two
# build folders never write the same files), otherwise from the placeholder set here.
set(tessel_ui_dir ${PROJECT_SOURCE_DIR}/ui)
set(tessel_page_data ${CMAKE_CURRENT_BINARY_DIR}/page_set_data.cpp)
# The window icon is the first of the application icons (scripts/make_icons.sh draws them).
set(tessel_window_icon ${PROJECT_SOURCE_DIR}/icons/32x32.png)

add_executable(tessel_pack_pages ${CMAKE_CURRENT_SOURCE_DIR}/pack/pack_pages.cpp)
target_link_libraries(tessel_pack_pages PRIVATE PkgConfig::BROTLI PkgConfig::CAIRO)

if(EXISTS ${tessel_ui_dir}/package.json AND EXISTS ${tessel_ui_dir}/node_modules)
  find_program(TESSEL_NPM npm REQUIRED)
  set(tessel_pages_dir ${CMAKE_CURRENT_BINARY_DIR}/pages)
  file(GLOB_RECURSE tessel_page_sources CONFIGURE_DEPENDS
    ${tessel_ui_dir}/src/* ${tessel_ui_dir}/*.html ${tessel_ui_dir}/vite.config.*
    ${tessel_ui_dir}/package.json ${tessel_ui_dir}/package-lock.json)
  set(tessel_page_build
    COMMAND ${TESSEL_NPM} run build --silent -- --outDir ${tessel_pages_dir} --emptyOutDir --logLevel warn)
  set(tessel_page_workdir ${tessel_ui_dir})
  message(STATUS "Page set: built from ui/")
else()
  set(tessel_pages_dir ${CMAKE_CURRENT_SOURCE_DIR}/placeholder)
  file(GLOB_RECURSE tessel_page_sources CONFIGURE_DEPENDS ${tessel_pages_dir}/*)
  set(tessel_page_build)
  set(tessel_page_workdir ${CMAKE_CURRENT_BINARY_DIR})
  message(STATUS "Page set: placeholder pages (ui/ has no installed dependencies)")
endif()

add_custom_command(
  OUTPUT ${tessel_page_data}
  ${tessel_page_build}
  COMMAND tessel_pack_pages ${tessel_pages_dir} ${tessel_window_icon} ${PROJECT_SOURCE_DIR} ${tessel_page_data}
  DEPENDS tessel_pack_pages ${tessel_page_sources} ${tessel_window_icon}
  WORKING_DIRECTORY ${tessel_page_workdir}
  COMMENT "Packing the page set"
  VERBATIM)
target_sources(tessel_context PRIVATE ${tessel_page_data})
