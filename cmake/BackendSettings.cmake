# Build settings that the application and orvel-server must agree on. The values here are
# development defaults; a release build passes its own, e.g.
#   cmake -DORVEL_REPORT_INGEST_TOKEN=... -DORVEL_CLIENT_TOKEN=...
# The server takes them as defaults that its environment can override.

# Bearer token of problem-report uploads: a lower-case word, a version tag and 8 hex digits,
# joined by hyphens (24 characters).
set(ORVEL_REPORT_INGEST_TOKEN "orvelreports-v1-5e0b93d7" CACHE STRING
  "Bearer token the application sends with problem reports (24 characters)")

# The client token built into the application (21 characters). Installations whose credential
# equals it send no result telemetry; the server never accepts it as an install credential.
set(ORVEL_CLIENT_TOKEN "oc_dev_Q7f2LwX9kR4tNb" CACHE STRING
  "Client token built into the application (21 characters)")

string(LENGTH "${ORVEL_REPORT_INGEST_TOKEN}" _orvel_ingest_length)
string(LENGTH "${ORVEL_CLIENT_TOKEN}" _orvel_client_length)
if(NOT _orvel_ingest_length EQUAL 24 AND NOT _orvel_ingest_length EQUAL 0)
  message(FATAL_ERROR "ORVEL_REPORT_INGEST_TOKEN must be 24 characters (or empty to refuse reports)")
endif()
if(NOT _orvel_client_length EQUAL 21)
  message(FATAL_ERROR "ORVEL_CLIENT_TOKEN must be 21 characters")
endif()
