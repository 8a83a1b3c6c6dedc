# Programs link third-party libraries from their static archives where the system ships them
# (Debian's -dev packages), the C++ runtime included: every shared library a process needs is
# opened, mapped and relocated at each start, 1–2 ms apiece on a loaded machine, before main runs.
# The archives hold position-independent executable code, which a shared object cannot take: the
# VST3 module (and any other shared or module library) links the shared libraries as before. The C
# runtime stays shared, and so does a library without an archive (libsoxr, libmpg123).
set(KORVO_SHARED_SYSTEM_LIBRARIES c m dl rt pthread)
set(KORVO_LINKS_PROGRAM "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>")
if(NOT KORVO_SANITIZE AND NOT KORVO_FUZZ)
    add_link_options("$<${KORVO_LINKS_PROGRAM}:-static-libstdc++;-static-libgcc>")
endif()

# The archive of library <name> (as in -l<name>) in <variable>, or false.
function(korvo_find_archive variable name)
    set(${variable} FALSE PARENT_SCOPE)
    if(KORVO_SANITIZE OR KORVO_FUZZ OR name IN_LIST KORVO_SHARED_SYSTEM_LIBRARIES)
        return()   # instrumented builds link the libraries as they come
    endif()
    string(MAKE_C_IDENTIFIER "KORVO_ARCHIVE_${name}" found)
    find_library(${found} NAMES lib${name}.a HINTS ${ARGN} NO_CACHE)
    if(${found})
        set(${variable} "${${found}}" PARENT_SCOPE)
    endif()
endfunction()

# korvo_link_static_archives(<target> <pkg-config prefix>): programs take the target's libraries
# from pkg-config's static list (each archive followed by what it needs itself), each from its
# archive when there is one; other targets keep the shared libraries.
function(korvo_link_static_archives target prefix)
    get_target_property(shared ${target} INTERFACE_LINK_LIBRARIES)
    set(libraries)
    foreach(library IN LISTS shared)
        list(APPEND libraries "$<$<NOT:${KORVO_LINKS_PROGRAM}>:${library}>")
    endforeach()
    foreach(name IN LISTS ${prefix}_STATIC_LIBRARIES)
        korvo_find_archive(archive ${name} ${${prefix}_STATIC_LIBRARY_DIRS})
        if(NOT archive)
            set(archive ${name})
        endif()
        list(APPEND libraries "$<${KORVO_LINKS_PROGRAM}:${archive}>")
    endforeach()
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${libraries}")
endfunction()

# korvo_link_static_archive(<target> <name>): programs take the target's link item <name> from
# its archive, when the system has one.
function(korvo_link_static_archive target name)
    korvo_find_archive(archive ${name})
    get_target_property(libraries ${target} INTERFACE_LINK_LIBRARIES)
    if(archive AND libraries)
        list(TRANSFORM libraries REPLACE "^${name}$" "$<IF:${KORVO_LINKS_PROGRAM},${archive},${name}>")
        set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${libraries}")
    endif()
endfunction()
