# Installing Kavimo and its Debian package.
#
# The installation: the program in bin/, its sound module in
# lib/kavimo/modules/, its desktop entry in share/applications/, its icons in
# the hicolor theme under share/icons/, the manual in share/kavimo/help/ and
# the spell checker's word list in share/kavimo/dictionary, where the program
# finds them from bin/
# (kavimo/manualfolder.h). A program started from the build tree reads the
# manual from "help" and the word list from "dictionary" beside it, which the
# build keeps up to date.
#
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVIMO_TESTS=OFF
#   cmake --build build/release --target kavimo && (cd build/release && cpack)
#
# makes build/release/kavimo_<version>_<arch>.deb.

# ---- the manual beside the program in the build tree --------------------------
file(GLOB_RECURSE kavimo_manual_files RELATIVE ${PROJECT_SOURCE_DIR}/resources/help CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/resources/help/*)
get_target_property(kavimo_program_dir kavimo BINARY_DIR)
set(kavimo_manual_copies)
foreach(f IN LISTS kavimo_manual_files)
  set(to ${kavimo_program_dir}/help/${f})
  add_custom_command(OUTPUT ${to}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/resources/help/${f} ${to}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/help/${f}
    VERBATIM)
  list(APPEND kavimo_manual_copies ${to})
endforeach()
add_custom_target(kavimo_manual ALL DEPENDS ${kavimo_manual_copies})
add_dependencies(kavimo kavimo_manual)

# ---- the spell checker's word list beside the program in the build tree ------------
# The program reads "dictionary" from share/kavimo of its installation, else
# from its own folder (kavimo/manualfolder.h).
add_custom_command(OUTPUT ${kavimo_program_dir}/dictionary
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KAVIMO_RESOURCES_DIR}/dictionary ${kavimo_program_dir}/dictionary
  DEPENDS ${KAVIMO_RESOURCES_DIR}/dictionary dictionary
  VERBATIM)
add_custom_target(kavimo_dictionary ALL DEPENDS ${kavimo_program_dir}/dictionary)
add_dependencies(kavimo kavimo_dictionary)

# ---- what the Debian package documents ---------------------------------------------
# The changelog and the manual page go in compressed, without a name or time
# stamp in the gzip header, so that the same sources make the same package.
set(kavimo_doc_dir ${PROJECT_BINARY_DIR}/package)
set(kavimo_docs)
foreach(pair IN ITEMS "changelog|changelog.gz" "kavimo.1|kavimo.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${kavimo_doc_dir}/${to}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kavimo_doc_dir}
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/resources/package/${from} > ${kavimo_doc_dir}/${to}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/package/${from}
    VERBATIM)
  list(APPEND kavimo_docs ${kavimo_doc_dir}/${to})
endforeach()
add_custom_target(kavimo_package_docs ALL DEPENDS ${kavimo_docs})
add_dependencies(kavimo kavimo_package_docs)

# ---- the installation ------------------------------------------------------------
# Installing and packaging build nothing: build the program first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS kavimo RUNTIME DESTINATION bin)
# The sound module, where the program looks for it from bin/ (platform/audio.h):
# a folder below lib/kavimo, so that the package calls no ldconfig for it.
install(TARGETS kavimo_audio LIBRARY DESTINATION lib/kavimo/modules)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/help/ DESTINATION share/kavimo/help)
install(FILES ${KAVIMO_RESOURCES_DIR}/dictionary DESTINATION share/kavimo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/kavimo.desktop DESTINATION share/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor DESTINATION share/icons)
# The software centres' entry (AppStream), named by its component id.
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/kavimo.metainfo.xml DESTINATION share/metainfo
        RENAME invalid.kavimo.Kavimo.metainfo.xml)
install(FILES ${kavimo_doc_dir}/kavimo.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/package/copyright ${kavimo_doc_dir}/changelog.gz
        DESTINATION share/doc/kavimo)

# ---- the Debian package ----------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavimo)
set(CPACK_PACKAGE_VENDOR Kavimo)
set(CPACK_PACKAGE_CONTACT "Kavimo developers <developers@kavimo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "messenger for an office on one local network")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Every user runs a copy of Kavimo; the copies find each other on the local"
    "network and exchange short mail-like messages and flicks directly, with"
    "attachments, folders, templates, quick and automatic replies, groups,"
    "reminders and receipts. Copies in server mode relay messages and carry an"
    "administrator's settings.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Discovery by DNS-SD needs the Avahi daemon; sounds play through GStreamer;
# the manual and links open through xdg-open in the desktop's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, gstreamer1.0-plugins-base, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
