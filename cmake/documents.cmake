include_guard(GLOBAL)

# The documents made from the release history, which is kept once, in the
# metainfo template's <releases> (newest first): the manual pages take the
# newest release's date, the Debian package's changelog takes all of it.
# Every <release> there reads <release version="V" date="YYYY-MM-DD">, and its
# <description> holds <p> and <ul><li> elements of plain text.

# Sets `version_var` and `date_var` to the newest release's version and date.
function(tolvanrix_newest_release metainfo version_var date_var)
    file(READ ${metainfo} text)
    if(NOT text MATCHES "<release version=\"([^\"]+)\" date=\"([0-9-]+)\"")
        message(FATAL_ERROR "${metainfo} names no release as <release version=\"...\" date=\"YYYY-MM-DD\">")
    endif()
    set(${version_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${date_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

# Sets `out` to `text` wrapped at 78 columns, as Debian changelogs are: the
# first line starts with `first`, the others with `rest`.
function(_tolvanrix_wrap text first rest out)
    string(REPLACE " " ";" words "${text}")
    set(wrapped "")
    set(line "")
    set(prefix "${first}")
    foreach(word IN LISTS words)
        string(LENGTH "${prefix}${line} ${word}" length)
        if(line STREQUAL "")
            set(line "${word}")
        elseif(length GREATER 78)
            string(APPEND wrapped "${prefix}${line}\n")
            set(prefix "${rest}")
            set(line "${word}")
        else()
            string(APPEND line " ${word}")
        endif()
    endforeach()
    string(APPEND wrapped "${prefix}${line}\n")
    set(${out} "${wrapped}" PARENT_SCOPE)
endfunction()

# RFC 2822 date of a YYYY-MM-DD day at midnight UTC, as a changelog's trailer
# line wants it.
function(_tolvanrix_rfc2822_date date out)
    if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        message(FATAL_ERROR "release date \"${date}\" is not YYYY-MM-DD")
    endif()
    math(EXPR year "${CMAKE_MATCH_1}")
    math(EXPR month "${CMAKE_MATCH_2}")
    math(EXPR day "${CMAKE_MATCH_3}")
    # Sakamoto's day of the week, 0 for Sunday.
    set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    math(EXPR index "${month} - 1")
    list(GET month_offsets ${index} offset)
    if(month LESS 3)
        math(EXPR year_for_weekday "${year} - 1")
    else()
        set(year_for_weekday ${year})
    endif()
    set(y ${year_for_weekday})
    math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET weekdays ${weekday} weekday_name)
    list(GET months ${index} month_name)
    set(${out} "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# Writes `output`, the Debian changelog of package `package`, from the
# releases in `metainfo`: a release's paragraphs become its "*" entries and
# list items the "-" entries under them. The file is left alone when it
# would not change, so what is made from it is not made again.
function(tolvanrix_write_debian_changelog metainfo package maintainer output)
    file(READ ${metainfo} text)
    # Semicolons would split the lists below: a control character stands in
    # for them until the end.
    string(ASCII 31 semicolon)
    string(REPLACE ";" "${semicolon}" text "${text}")
    set(changelog "")
    while(TRUE)
        string(FIND "${text}" "<release " start)
        if(start EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${text}" ${start} -1 text)
        string(FIND "${text}" "</release>" end)
        if(end EQUAL -1 OR NOT text MATCHES "^<release version=\"([^\"]+)\" date=\"([^\"]+)\"")
            message(FATAL_ERROR "${metainfo}: a <release> is not <release version=\"...\" date=\"...\">...</release>")
        endif()
        set(version ${CMAKE_MATCH_1})
        _tolvanrix_rfc2822_date(${CMAKE_MATCH_2} date)
        string(SUBSTRING "${text}" 0 ${end} release)
        string(SUBSTRING "${text}" ${end} -1 text)
        string(SUBSTRING "${text}" 10 -1 text) # past </release>

        string(APPEND changelog "${package} (${version}) unstable; urgency=medium\n\n")
        # Inline markup says nothing in plain text.
        string(REGEX REPLACE "</?(em|code)>" "" release "${release}")
        string(REGEX MATCHALL "<(p|li)>[^<]*</(p|li)>" entries "${release}")
        if(NOT entries)
            message(FATAL_ERROR "${metainfo}: release ${version} says nothing in <p> or <li>")
        endif()
        foreach(entry IN LISTS entries)
            string(REGEX REPLACE "<[^>]+>" "" words "${entry}")
            string(REGEX REPLACE "[ \t\r\n]+" " " words "${words}")
            string(STRIP "${words}" words)
            if(entry MATCHES "^<p>")
                _tolvanrix_wrap("${words}" "  * " "    " wrapped)
            else()
                _tolvanrix_wrap("${words}" "    - " "      " wrapped)
            endif()
            string(APPEND changelog "${wrapped}")
        endforeach()
        string(APPEND changelog "\n -- ${maintainer}  ${date}\n\n")
    endwhile()
    if(changelog STREQUAL "")
        message(FATAL_ERROR "${metainfo} holds no <release>")
    endif()
    string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}")
    string(REPLACE "${semicolon}" ";" changelog "${changelog}")
    string(REPLACE "&lt;" "<" changelog "${changelog}")
    string(REPLACE "&gt;" ">" changelog "${changelog}")
    string(REPLACE "&quot;" "\"" changelog "${changelog}")
    string(REPLACE "&apos;" "'" changelog "${changelog}")
    string(REPLACE "&amp;" "&" changelog "${changelog}") # last: "&amp;lt;" is "&lt;"
    file(WRITE ${output}.new "${changelog}")
    file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
    file(REMOVE ${output}.new)
endfunction()

# Adds the making of `file`.gz, compressed as Debian wants documents shipped
# (gzip -9n: the smallest, with no name or time stamp, so the same file always
# gives the same bytes); sets `out` to its path, for a target to depend on.
function(tolvanrix_gzip file out)
    find_program(TOLVANRIX_GZIP gzip REQUIRED)
    add_custom_command(OUTPUT ${file}.gz
        COMMAND ${TOLVANRIX_GZIP} -9nkf ${file}
        DEPENDS ${file}
        COMMENT "Compressing ${file}"
        VERBATIM)
    set(${out} ${file}.gz PARENT_SCOPE)
endfunction()
