# The window's resources on Windows: the icon as PNGs (a Qt resource, for the window's own icon)
# and as an .ico, plus the version information, both in the .exe's Windows resources. Included
# from src/app/CMakeLists.txt, where it defines the `morvane` executable (a GUI-subsystem program:
# no console opens beside the window).

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(app_id org.morvane.Morvane)
set(icon_svg ${PROJECT_SOURCE_DIR}/data/icons/${app_id}.svg)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
# The sizes Windows asks an .ico for (small and large icons, the task bar, Explorer's views).
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_pngs)
foreach(size ${icon_sizes})
    set(png ${icon_dir}/${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
        COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${icon_svg}
        DEPENDS ${icon_svg}
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
    list(APPEND icon_pngs ${png})
endforeach()

# The PNGs as the resource :/icons/SIZE.png (app_look.cpp builds the window's icon from them).
qt_add_resources(morvane_ui "icons" PREFIX "/icons" BASE ${icon_dir} FILES ${icon_pngs})

# Bitmaps for the small sizes; the 256-pixel image stays PNG inside the .ico, as Windows keeps it.
set(icon_ico ${icon_dir}/morvane.ico)
set(icon_bitmap_pngs ${icon_pngs})
list(FILTER icon_bitmap_pngs EXCLUDE REGEX "/256\\.png$")
add_custom_command(OUTPUT ${icon_ico}
    COMMAND ${ICOTOOL} --create --output=${icon_ico} ${icon_bitmap_pngs} --raw=${icon_dir}/256.png
    DEPENDS ${icon_pngs}
    COMMENT "Making the Windows icon"
    VERBATIM)

# The installer shows the same icon.
set(morvane_windows_icon ${icon_ico} CACHE INTERNAL "The program's Windows icon")

# The version resource: numbers and texts from the project's version.
set(morvane_rc ${CMAKE_CURRENT_BINARY_DIR}/morvane.rc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/morvane.rc.in ${morvane_rc} @ONLY)
set_source_files_properties(${morvane_rc} PROPERTIES OBJECT_DEPENDS ${icon_ico})

add_executable(morvane WIN32 main.cpp ${morvane_rc})
