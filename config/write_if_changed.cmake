# write_if_changed(path text): writes the file only when its text differs, so
# an unchanged generated source is not rebuilt.
function(write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()
