# The executable's identity: on Linux the desktop entry and the hicolor icons; for Windows the
# resource script, written with the project's version (a Windows build compiles the generated copy).
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/config/linux/brivel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 128)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${size}x${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME brivel.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME brivel.png)

configure_file(${PROJECT_SOURCE_DIR}/config/windows/brivel.rc.in ${GENERATED_DIR}/windows/brivel.rc @ONLY)
