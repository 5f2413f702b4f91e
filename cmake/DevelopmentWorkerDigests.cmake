# Writes the development worker directory's digest table from the worker folder the build
# assembled: for gridcommit, gridscribe and transport, the file an apply transport pins
# ("<module>.so" when it exists, else "<module>.py") and its SHA-256.
#   cmake -DWORKER_DIR=<folder> -DOUTPUT=<file.cpp> -P DevelopmentWorkerDigests.cmake
# The output is rewritten only when it changes.
set(entries "")
foreach(module gridcommit gridscribe transport)
  if(EXISTS ${WORKER_DIR}/${module}.so)
    set(name ${module}.so)
  else()
    set(name ${module}.py)
  endif()
  if(NOT EXISTS ${WORKER_DIR}/${name})
    message(FATAL_ERROR "The worker folder ${WORKER_DIR} holds no ${module} module")
  endif()
  file(SHA256 ${WORKER_DIR}/${name} digest)
  string(APPEND entries "      {\"${name}\", \"${digest}\"},\n")
endforeach()

file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "// Written by the build from its worker folder; do not edit.
#include \"TessaloomLayout/worker-digests/DevelopmentWorkerDigests.h\"

namespace tessaloom::apply {

const reading::DigestMap& developmentWorkerDigests() {
  static const reading::DigestMap digests = {
${entries}  };
  return digests;
}

}  // namespace tessaloom::apply
" @ONLY)
