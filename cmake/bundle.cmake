# The application bundle as a Mac has it, in the build folder:
#   Keyloft.app/Contents/Info.plist
#   Keyloft.app/Contents/MacOS/{tessel, tpwr-permission-guide}   side by side, as tessel looks
#                                                                for the guide beside itself
#   Keyloft.app/Contents/Resources/{icon.icns, tutorials/}       the resource folder that
#                                                                tutorial_dir answers
# Refreshed on every build; the programs are copies, so /proc/self/exe lies inside the bundle.
set(TESSEL_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Keyloft.app CACHE INTERNAL "")
set(tessel_bundle_contents ${TESSEL_BUNDLE_DIR}/Contents)
configure_file(${CMAKE_CURRENT_LIST_DIR}/bundle/Info.plist.in
               ${CMAKE_CURRENT_BINARY_DIR}/bundle/Info.plist @ONLY)

add_custom_target(keyloft_bundle ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tessel_bundle_contents}/MacOS
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tessel>
          $<TARGET_FILE:tpwr-permission-guide> ${tessel_bundle_contents}/MacOS/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_BINARY_DIR}/bundle/Info.plist
          ${tessel_bundle_contents}/Info.plist
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tessel_bundle_contents}/Resources
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/icons/icon.icns
          ${tessel_bundle_contents}/Resources/icon.icns
  # Whatever the repository's tutorials folder holds; files removed there are removed here.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${tessel_bundle_contents}/Resources/tutorials
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/tutorials
          ${tessel_bundle_contents}/Resources/tutorials
  DEPENDS tessel tpwr-permission-guide
  COMMENT "Laying out Keyloft.app"
  VERBATIM)
