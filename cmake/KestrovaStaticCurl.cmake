# A static libcurl on Windows (the mingw-w64 SDK's) needs CURL_STATICLIB in every file that includes
# curl.h, and the system libraries that Schannel and Winsock live in; FindCURL adds neither.
if(WIN32 AND TARGET CURL::libcurl)
  get_target_property(_kestrova_curl_location CURL::libcurl IMPORTED_LOCATION)
  if(_kestrova_curl_location MATCHES "[^.]\\.a$" OR _kestrova_curl_location MATCHES "curl.*_a\\.lib$")
    set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
    set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
                 ws2_32 crypt32 secur32 bcrypt advapi32)
  endif()
endif()
