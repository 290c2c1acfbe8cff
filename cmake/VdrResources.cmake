# Fonts come from Debian packages at build time and are embedded with Qt's resource system;
# no font file is kept in the repository.
set(VDR_FONT_FILES
    /usr/share/fonts/opentype/inter/Inter-Regular.otf
    /usr/share/fonts/opentype/inter/Inter-Medium.otf
    /usr/share/fonts/opentype/inter/Inter-SemiBold.otf
    /usr/share/fonts/opentype/inter/Inter-Bold.otf
    /usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf)
set(_qrc "${CMAKE_CURRENT_BINARY_DIR}/vdr_fonts.qrc")
set(_content "<RCC>\n  <qresource prefix=\"/fonts\">\n")
foreach(font ${VDR_FONT_FILES})
    if(NOT EXISTS ${font})
        message(FATAL_ERROR "Missing font ${font}: run scripts/setup")
    endif()
    get_filename_component(name ${font} NAME)
    # Stored as they are: the fonts are read at every start, and inflating them costs more than
    # the bytes they would save.
    string(APPEND _content "    <file alias=\"${name}\" compression-algorithm=\"none\">${font}</file>\n")
endforeach()
string(APPEND _content "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${_qrc} CONTENT "${_content}")
set(VDR_UI_RESOURCES ${_qrc})
file(GLOB _ui_qrc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/components/ui/*.qrc)
list(APPEND VDR_UI_RESOURCES ${_ui_qrc})
