# Debian packages with CPack (`cpack -G DEB` in a build directory): the programs with a man page
# each, made by help2man from the program's own --help at build time, the desktop entry, the
# icons, MIME definitions and presets when the tree has them, copyright and changelog.
# Dependencies come from the binaries' shared libraries (dpkg-shlibdeps).
#
# TESSARON_DEB_PACKAGE chooses what this build packages:
#   tessaron      everything installed (programs, desktop entry, icons, ...): tessaron_V_amd64.deb
#   tessaron-mpi  only tessaron-render of an MPI build, installed as tessaron-render-mpi, which
#                 depends on tessaron and on Open MPI's launcher: tessaron-mpi_V_amd64.deb
# scripts/make-deb builds both: tessaron from a build without MPI, so that the main package
# needs no MPI library, and tessaron-mpi from a second, core-only build with MPI.
include(GNUInstallDirs)

set(TESSARON_DEB_PACKAGE tessaron CACHE STRING
    "Debian package this build makes with cpack: tessaron, or tessaron-mpi (the MPI renderer)")
set_property(CACHE TESSARON_DEB_PACKAGE PROPERTY STRINGS tessaron tessaron-mpi)
set(TESSARON_DEB_MAINTAINER "Tessaron maintainers <maintainers@tessaron.example>" CACHE STRING
    "Maintainer field of the Debian packages")

set(tessaron_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(tessaron_package_build_dir ${PROJECT_BINARY_DIR}/packaging)
set(tessaron_mpi_package OFF)
if(TESSARON_DEB_PACKAGE STREQUAL "tessaron-mpi")
    set(tessaron_mpi_package ON)
elseif(NOT TESSARON_DEB_PACKAGE STREQUAL "tessaron")
    message(FATAL_ERROR
        "TESSARON_DEB_PACKAGE is tessaron or tessaron-mpi, not '${TESSARON_DEB_PACKAGE}'")
endif()

if(tessaron_mpi_package)
    if(NOT TARGET tessaron-render OR NOT MPI_CXX_FOUND)
        message(FATAL_ERROR
            "TESSARON_DEB_PACKAGE=tessaron-mpi needs tessaron-render built with MPI "
            "(install libopenmpi-dev)")
    endif()
    # This build exists for the package: its renderer carries the package's name for the program.
    set_target_properties(tessaron-render PROPERTIES OUTPUT_NAME tessaron-render-mpi)
    install(TARGETS tessaron-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mpi)
    set(tessaron_install_component COMPONENT mpi)
else()
    set(tessaron_install_component "")
    # Installed only when the tree has them: shared-mime-info definitions (XML files with a
    # <mime-info> root in resources/ or resources/mime/) and the presets folder.
    file(GLOB tessaron_xml_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.xml
        ${PROJECT_SOURCE_DIR}/resources/mime/*.xml)
    foreach(xml IN LISTS tessaron_xml_files)
        file(STRINGS ${xml} mime_root REGEX "<mime-info" LIMIT_COUNT 1)
        if(mime_root)
            install(FILES ${xml} DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
        endif()
    endforeach()
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/resources/presets)
        install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/presets/
            DESTINATION ${CMAKE_INSTALL_DATADIR}/tessaron/presets
            FILES_MATCHING PATTERN "*.json")
    endif()
endif()

# The doc folder every Debian package has: copyright, and the changelog compressed. The
# changelog's top entry is the version being built (@PROJECT_VERSION@ in packaging/changelog):
# at a release it gets its number written out and a new top entry goes above it.
set(tessaron_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${TESSARON_DEB_PACKAGE})
configure_file(${tessaron_packaging_dir}/changelog ${tessaron_package_build_dir}/changelog @ONLY)

find_program(TESSARON_GZIP gzip)
find_program(TESSARON_HELP2MAN help2man)
# Man pages run the programs at build time: not in the sanitizer and fuzzing builds, whose
# programs report at exit what those builds look for.
if(TESSARON_HELP2MAN AND TESSARON_GZIP AND NOT TESSARON_SANITIZE AND NOT TESSARON_FUZZ)
    set(tessaron_default_man ON)
else()
    set(tessaron_default_man OFF)
endif()
option(TESSARON_MAN_PAGES "Make a man page of each program with help2man (for install and cpack)"
    ${tessaron_default_man})
if(TESSARON_MAN_PAGES AND NOT (TESSARON_HELP2MAN AND TESSARON_GZIP))
    message(FATAL_ERROR "TESSARON_MAN_PAGES needs help2man and gzip (apt-get install help2man)")
endif()

add_custom_command(OUTPUT ${tessaron_package_build_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tessaron_package_build_dir}
    COMMAND ${TESSARON_GZIP} -9n -c ${tessaron_package_build_dir}/changelog
            > ${tessaron_package_build_dir}/changelog.gz
    DEPENDS ${tessaron_package_build_dir}/changelog
    VERBATIM)
set(tessaron_package_files ${tessaron_package_build_dir}/changelog.gz)
install(FILES ${tessaron_packaging_dir}/copyright ${tessaron_package_build_dir}/changelog.gz
    DESTINATION ${tessaron_doc_dir} ${tessaron_install_component})

# tessaron_man_page(TARGET NAME SUMMARY): NAME.1.gz from `NAME --help`, the program found on PATH
# so that its usage line shows its name and not the build folder. The viewer prints its help
# without a display on Qt's offscreen platform.
function(tessaron_man_page target name summary)
    if(NOT TARGET ${target})
        return()
    endif()
    set(page ${tessaron_package_build_dir}/man/${name}.1)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${tessaron_package_build_dir}/man
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                "PATH=$<TARGET_FILE_DIR:${target}>:$ENV{PATH}"
                ${TESSARON_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
                "--name=${summary}" --output=${page} ${name}
        COMMAND ${TESSARON_GZIP} -9nf ${page}
        DEPENDS ${target}
        VERBATIM)
    set(tessaron_package_files ${tessaron_package_files} ${page}.gz PARENT_SCOPE)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${tessaron_install_component})
endfunction()

if(TESSARON_MAN_PAGES)
    if(tessaron_mpi_package)
        tessaron_man_page(tessaron-render tessaron-render-mpi
            "ray-cast a volume across the processes of an MPI launch into a PNG picture")
    else()
        tessaron_man_page(tessaron tessaron "viewer for volume data (CT scans and the like)")
        tessaron_man_page(tessaron-render tessaron-render
            "ray-cast a volume file into a PNG picture, without a display")
        tessaron_man_page(tessaron-phantom tessaron-phantom
            "write a CT-like head phantom as a volume file")
        tessaron_man_page(tessaron-import tessaron-import
            "convert a DICOM series, a NIfTI or an NRRD image into a volume file")
    endif()
else()
    message(STATUS "Man pages off (-DTESSARON_MAN_PAGES=ON makes them with help2man)")
endif()
add_custom_target(tessaron_package_files ALL DEPENDS ${tessaron_package_files})

# CPack: one Debian package per build, as chosen above.
set(CPACK_PACKAGE_NAME tessaron)
set(CPACK_PACKAGE_VENDOR "Tessaron")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TESSARON_DEB_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TESSARON_DEB_MAINTAINER})
if(tessaron_mpi_package)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL mpi)
    set(CPACK_DEBIAN_MPI_PACKAGE_NAME tessaron-mpi)
    set(CPACK_DEBIAN_MPI_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_MPI_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_MPI_PACKAGE_SECTION science)
    # The renderer is useless without the launcher, and is one part of the suite.
    set(CPACK_DEBIAN_MPI_PACKAGE_DEPENDS "tessaron (= ${PROJECT_VERSION}), openmpi-bin")
    string(CONCAT CPACK_COMPONENT_MPI_DESCRIPTION
        "renderer of Tessaron across the processes of an MPI launch\n"
        "tessaron-render-mpi is tessaron-render built with Open MPI: started under\n"
        "mpirun, each process holds one slab of the volume, and the picture is byte\n"
        "for byte the one a single process renders. Started alone it renders like\n"
        "tessaron-render.")
else()
    if(TARGET tessaron)
        # Qt loads its platform plugins (xcb) at run time, out of the shared-library scan's sight;
        # without them the viewer cannot open a window.
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
    endif()
    if(MPI_CXX_FOUND)
        # A build with MPI packs tessaron-render with MPI built in: it needs Open MPI's library
        # (found by the scan) and runs across processes when the launcher is there.
        set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openmpi-bin")
        set(tessaron_mpi_sentence
            "tessaron-render runs across MPI processes under Open MPI's mpirun.")
    else()
        set(tessaron_mpi_sentence
            "The renderer across MPI processes is in the package tessaron-mpi.")
    endif()
    string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "viewer for volume data such as CT scans\n"
        "Tessaron shows regular 3-D grids of 16-bit densities (*.dat volumes):\n"
        "slices through a transfer function shaped over the histogram, and ray\n"
        "casting in three modes (first hit, maximum intensity, composite) with\n"
        "trilinear filtering and lighting.\n"
        ".\n"
        "The package holds the viewer tessaron and the command-line tools\n"
        "tessaron-render (headless renderer to PNG), tessaron-import (DICOM, NIfTI\n"
        "and NRRD to *.dat) and tessaron-phantom (a CT-like demo volume).\n"
        "${tessaron_mpi_sentence}")
endif()
include(CPack)
