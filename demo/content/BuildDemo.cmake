# Lays out the demo: both content versions with the module and its images in scripts_p, built
# and signed by pkgtool. Run by the build (see CMakeLists.txt) with PKGTOOL, SOURCE, OUT, MODULE,
# IMAGES ("|" separated), SETTINGS and ART (the program that draws the sprite sheet).
string(REPLACE "|" ";" IMAGES "${IMAGES}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "demo content: '${ARGN}' failed (${status})")
  endif()
endfunction()

# The signing key stays in the build folder; it is made once so that cached modules stay valid.
set(key ${OUT}/keys/demo.key)
# A key file that does not name its kind on its first line comes from an older pkgtool: made anew.
if(EXISTS ${key})
  file(STRINGS ${key} key_kind LIMIT_COUNT 1)
  if(NOT key_kind MATCHES "^keel private key")
    file(REMOVE ${key} ${key}.pub)
  endif()
endif()
if(NOT EXISTS ${key})
  file(MAKE_DIRECTORY ${OUT}/keys)
  run(${PKGTOOL} keygen ${key})
endif()

foreach(version 1 2)
  set(content ${OUT}/content-v${version})
  file(REMOVE_RECURSE ${content})
  file(COPY ${SOURCE}/base/ DESTINATION ${content})
  if(version EQUAL 2)
    # Each file of v2 replaces or adds one of the base (always copied: file(COPY) would skip a
    # file whose time stamp equals the one it replaces).
    file(GLOB_RECURSE changed RELATIVE ${SOURCE}/v2 ${SOURCE}/v2/*)
    foreach(file IN LISTS changed)
      get_filename_component(folder ${content}/${file} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(COPY_FILE ${SOURCE}/v2/${file} ${content}/${file})
    endforeach()
  endif()
  file(COPY ${MODULE} DESTINATION ${content}/scripts_p)
  # The UI's pictures: a sprite sheet drawn by keel-demo-art, as an artist's tool writes one.
  run(${ART} ${content}/ui_p/sprites.png)
  foreach(image IN LISTS IMAGES)
    file(COPY ${image} DESTINATION ${content}/scripts_p)
  endforeach()
endforeach()

file(REMOVE_RECURSE ${OUT}/packaged ${OUT}/remote)
# New content keeps its version numbers, and the launcher trusts a cache record of the same version
# as the server's: the demo's data folder from older content would keep loading the old module.
file(REMOVE_RECURSE ${OUT}/data)
run(${PKGTOOL} build ${OUT}/content-v1 ${OUT}/packaged --version 1 --sign-key ${key})
run(${PKGTOOL} build ${OUT}/content-v2 ${OUT}/remote/game/Android --version 2 --sign-key ${key})
# The update server's manifest is signed too, as a release's is: the launcher then refuses a
# manifest that is tampered, replayed or expired (launcher.manifestPublicKey below).
run(${PKGTOOL} sign-manifest ${key} ${OUT}/remote/game/Android/UpdateManifest.txt --sequence 2
    --expires-in 3650d)

file(READ ${SETTINGS} settings)
file(STRINGS ${key}.pub public_key REGEX "^[0-9a-f]+$")
string(JSON settings SET "${settings}" module "{\"publicKey\":\"${public_key}\"}")
string(JSON settings SET "${settings}" launcher "{\"manifestPublicKey\":\"${public_key}\"}")
file(WRITE ${OUT}/settings.json "${settings}\n")
file(TOUCH ${OUT}/content.stamp)
