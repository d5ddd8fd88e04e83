# The Windows packages, from the cross build (scripts/build-windows.sh --package does it all):
# `cpack -G ZIP` gives the portable zip (both programs, README, LICENSE in one folder) and
# `cpack -G NSIS` the installer (makensis, Debian's nsis), which installs both programs with a
# Start-menu entry, a "Morvane command prompt" shortcut, an offer to put morvane-cli on PATH,
# an uninstaller and an "Open with Morvane" entry for every file.
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Morvane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ROM, EPROM and flash image tool: byte order, chips, checksums, Intel HEX")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://morvane.org/")
set(CPACK_PACKAGE_FILE_NAME morvane-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Morvane)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The zip unpacks into one folder named like the zip.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

# The installer, 64-bit as the programs. The programs lie in the installation folder itself, as
# in the zip.
set(CPACK_NSIS_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/makensis-amd64.sh)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME Morvane)
set(CPACK_NSIS_DISPLAY_NAME "Morvane ${PROJECT_VERSION}")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
if(MORVANE_BUILD_APP)
    set(CPACK_PACKAGE_EXECUTABLES morvane Morvane)
    set(CPACK_NSIS_INSTALLED_ICON_NAME morvane.exe)
    set(CPACK_NSIS_MUI_ICON ${morvane_windows_icon})
    set(CPACK_NSIS_MUI_UNIICON ${morvane_windows_icon})
endif()
set(CPACK_NSIS_URL_INFO_ABOUT ${CPACK_PACKAGE_HOMEPAGE_URL})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# "Open with Morvane" in Explorer's menu of any file: the program registered as an application
# that opens a file given as its argument, and offered for every file type.
set(morvane_app_key "Software\\\\Classes\\\\Applications\\\\morvane.exe")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
    WriteRegStr SHCTX '${morvane_app_key}' 'FriendlyAppName' 'Morvane'
    WriteRegStr SHCTX '${morvane_app_key}\\\\shell\\\\open' '' 'Open with Morvane'
    WriteRegStr SHCTX '${morvane_app_key}\\\\shell\\\\open\\\\command' '' '\\\"$INSTDIR\\\\morvane.exe\\\" \\\"%1\\\"'
    WriteRegStr SHCTX 'Software\\\\Classes\\\\*\\\\OpenWithList\\\\morvane.exe' '' ''
")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
    DeleteRegKey SHCTX '${morvane_app_key}'
    DeleteRegKey SHCTX 'Software\\\\Classes\\\\*\\\\OpenWithList\\\\morvane.exe'
")
# A page that offers to put the installation folder (morvane-cli.exe) on PATH, for all users or
# the current one (off unless chosen), and a Start-menu shortcut to a command prompt in the
# user's folder that names morvane-cli's help.
set(CPACK_NSIS_MODIFY_PATH ON)
set(morvane_prompt_link "$SMPROGRAMS\\$STARTMENU_FOLDER\\Morvane command prompt.lnk")
set(CPACK_NSIS_CREATE_ICONS_EXTRA "
    CreateShortCut '${morvane_prompt_link}' '$SYSDIR\\cmd.exe' '/K \"cd /d %USERPROFILE% && set PATH=$INSTDIR;%PATH% && echo morvane-cli --help lists the jobs.\"'
")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "
    Delete '${morvane_prompt_link}'
")
include(CPack)
