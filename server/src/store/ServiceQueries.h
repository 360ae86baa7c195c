#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "Failure.h"
#include "SqlSession.h"
#include "StoreRecords.h"

namespace orvel::server {

// The installation and telemetry half of the store (install credentials, reports, results), in
// SQL that SQLite and PostgreSQL both run, beside AccountQueries. Each call is one transaction on
// the session it is given.
class ServiceQueries {
  public:
    // Records one more credential (by its hash) for the installation; earlier credentials of the
    // same installation stay valid.
    static tl::expected<void, Failure> addInstallCredential(SqlSession& db,
                                                            std::string_view installId,
                                                            std::string_view credentialHash,
                                                            double now);
    // The installation that holds the credential with this hash; nullopt when none does.
    static tl::expected<std::optional<std::string>, Failure> installForCredential(
        SqlSession& db, std::string_view credentialHash);

    // Stores a report under `newId`, or, when a report with the same fingerprint is stored
    // already, updates its note, evidence and version. Returns the id the report is known by.
    // When the texts of all reports would then take more than `quotaBytes`, nothing changes and
    // the failure is of kind QuotaExceeded; a report once stored is never dropped for room.
    static tl::expected<std::string, Failure> saveReport(SqlSession& db, const ReportRecord& report,
                                                         std::string_view fingerprint,
                                                         std::string_view newId, double now,
                                                         std::uint64_t quotaBytes);

    // One statement, committed without waiting for the disk where the database waits by default
    // (a telemetry row lost to a power failure costs nothing); every other write stays durable.
    static tl::expected<void, Failure> addResult(SqlSession& db, const ResultRecord& result,
                                                 double now);
};

}  // namespace orvel::server
