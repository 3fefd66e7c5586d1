# Makes the signing keys (once per build folder) and the update packages the
# local service serves (run by the morvia_update_packages target with -D
# values). The private key stays in KEYS, readable by its owner only; only
# the public key goes into the program folder (and so the installation).
file(MAKE_DIRECTORY ${KEYS})
set(private ${KEYS}/update_private.pem)
set(public ${KEYS}/update_public.pem)
if(NOT EXISTS ${private} OR NOT EXISTS ${public})
  execute_process(COMMAND ${SIGN} keygen ${private} ${public} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "making the signing keys failed")
  endif()
endif()
configure_file(${public} ${PUBLIC_KEY} COPYONLY)
if(NOT OUT)
  return()
endif()
if(NOT SEVEN_ZIP)
  message(FATAL_ERROR "7zz was not found (Debian package 7zip)")
endif()

set(stage ${OUT}/stage)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${stage} ${OUT}/good ${OUT}/tampered)

function(pack_7z output folder)
  execute_process(COMMAND ${SEVEN_ZIP} a -t7z -bd -bso0 -mx=5 ${output} .
    WORKING_DIRECTORY ${folder} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "7zz failed to make ${output}")
  endif()
endfunction()

function(publish name file version)
  foreach(kind good tampered)
    configure_file(${stage}/${file} ${OUT}/${kind}/${file} COPYONLY)
    # The signature covers what the package is: its name, version, size and
    # digest, which the version file repeats.
    execute_process(COMMAND ${SIGN} manifest ${private} ${name} ${version} ${OUT}/${kind}/${file}
      ${OUT}/${kind}/${file}.sig RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "signing ${file} failed")
    endif()
    file(SIZE ${OUT}/${kind}/${file} size)
    file(SHA256 ${OUT}/${kind}/${file} digest)
    file(WRITE ${OUT}/${kind}/${name}.xml
      "<version ver=\"${version}\" file=\"${file}\" size=\"${size}\" sha256=\"${digest}\"/>\n")
  endforeach()
  # Changed after it was signed, as a package altered on its way would be.
  file(APPEND ${OUT}/tampered/${file} "tampered")
endfunction()

# "setup": our installer carrying a package whose app/ holds one note and the
# installation's version record; run silently it installs both into the
# installation folder. The record is the shipped ver.xml (the lobby's log
# levels) naming the version installed, as the setup of a later client
# writes it: the client then runs as that version, so the update is not
# offered again and the what's-new prompt announces it once.
set(update_version 9.9.9.9)
set(setup ${stage}/setup)
file(MAKE_DIRECTORY ${setup}/install/app)
file(WRITE ${setup}/install/app/update-note.txt "morvia ${update_version}\n")
file(READ ${VERSION_RECORD} record)
string(REGEX REPLACE "<version( |/>)" "<version ver=\"${update_version}\"\\1" installed_record "${record}")
if(installed_record STREQUAL record)
  message(FATAL_ERROR "${VERSION_RECORD} has no element version to name the installed version in")
endif()
file(WRITE ${setup}/install/app/ver.xml "${installed_record}")
file(COPY ${WIZARD} DESTINATION ${setup}/install)
file(RPATH_REMOVE FILE ${setup}/install/Palvex)
execute_process(COMMAND ${SEVEN_ZIP} a -t7z -bd -bso0 -ms=on -mf=BCJ -m0=LZMA2:d=16m -mx=5 ${stage}/setup-package.7z
  install WORKING_DIRECTORY ${setup} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "7zz failed to make the setup package")
endif()
file(COPY_FILE ${PROGRAM} ${stage}/tarnel)
file(RPATH_REMOVE FILE ${stage}/tarnel)
execute_process(COMMAND ${PACK} ${stage}/tarnel ${stage}/setup.run PKG:129:${stage}/setup-package.7z
  BITMAP:132:${FRAME} GIF:134:${ANIMATION} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packing the setup installer failed")
endif()
publish(setup setup.run ${update_version})

# "resdata" and "renew": resource files unpacked into the update folder.
file(MAKE_DIRECTORY ${stage}/resdata/notice ${stage}/renew)
file(WRITE ${stage}/resdata/notice/update.txt "resdata 2\n")
file(WRITE ${stage}/renew/renew.txt "renew 2\n")
pack_7z(${stage}/resdata.7z ${stage}/resdata)
pack_7z(${stage}/renew.7z ${stage}/renew)
publish(resdata resdata.7z 2)
publish(renew renew.7z 2)

# Signs what a download is: the name the client asks for, the version, the
# file's size and digest.
function(sign_download folder file name version)
  execute_process(COMMAND ${SIGN} manifest ${private} ${name} ${version} ${folder}/${file} ${folder}/${file}.sig
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "signing ${file} failed")
  endif()
endfunction()
# The descriptor "<name>.xml" of a download: its version, MD5, file, size
# and SHA-256.
function(write_descriptor folder file name version)
  file(MD5 ${folder}/${file} md5)
  file(SIZE ${folder}/${file} size)
  file(SHA256 ${folder}/${file} sha256)
  file(WRITE ${folder}/${name}.xml "<version ver=\"${version}\" md5=\"${md5}\" setup=\"${file}\" size=\"${size}\" \
sha256=\"${sha256}\"/>\n")
endfunction()

# The game browser's download folder (served as /download/): its descriptor
# "QuilletVer.xml" names the setup program with its version, MD5, size and
# SHA-256, and the setup program's signature covers what it is (the name
# "QuilletVer", the version, size and digest); a downloadable game's
# package has its descriptor "<name>.xml" (the name being what the client
# asks for: "kvgamesetup") and its signature beside it too. The setup
# program (a script standing in for our installer, the program appended to it) puts
# our game browser (standins/quillet: it writes down the parameters it reads
# on its standard input, opens its game window and has the lobby watch it)
# into the folder it is given.
file(SIZE ${GAME_BROWSER} browser_size)
file(WRITE ${stage}/QuilletSetup.head "#!/bin/sh
for a; do case \"$a\" in /D=*) d=\"\${a#/D=}\";; esac; done
[ -n \"$d\" ] || exit 1
mkdir -p \"$d\" || exit 1
tail -c ${browser_size} \"$0\" > \"$d/Quillet.exe\" || exit 1
chmod 755 \"$d/Quillet.exe\"
exit 0
")
foreach(kind good tampered)
  set(folder ${OUT}/${kind}/download)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND cat ${stage}/QuilletSetup.head ${GAME_BROWSER} OUTPUT_FILE ${folder}/QuilletSetup.exe
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "making QuilletSetup.exe failed")
  endif()
  sign_download(${folder} QuilletSetup.exe QuilletVer 3.1.0.0)
  if(kind STREQUAL "tampered")
    file(APPEND ${folder}/QuilletSetup.exe "touch \"$d/tampered-setup-ran\"\n")
  endif()
  # A downloadable game's setup program (a tree node of the game kind): it
  # puts the stand-in game client into the folder it is given and records
  # that folder where the lobby looks for the installed game
  # (standins/gamesetup); the client writes down its arguments and whether
  # its password came on its input (never the password itself).
  file(COPY_FILE ${GAME_SETUP} ${folder}/KVGameSetup.exe)
  sign_download(${folder} KVGameSetup.exe kvgamesetup 1.0.0.0)
  write_descriptor(${folder} KVGameSetup.exe kvgamesetup 1.0.0.0)
  if(kind STREQUAL "tampered")
    # Another signed package under the game's name: the game browser's
    # setup with its own signature, as the game's, described as it is.
    file(COPY_FILE ${OUT}/good/download/QuilletSetup.exe ${folder}/KVGameSetup.exe)
    file(COPY_FILE ${OUT}/good/download/QuilletSetup.exe.sig ${folder}/KVGameSetup.exe.sig)
    write_descriptor(${folder} KVGameSetup.exe kvgamesetup 3.1.0.0)
  endif()
  # The descriptor comes from the same server as the file: it describes the
  # tampered file too, which the signature then does not cover.
  write_descriptor(${folder} QuilletSetup.exe QuilletVer 3.1.0.0)
endforeach()
