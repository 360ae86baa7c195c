#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "Failure.h"
#include "StoreRecords.h"

namespace orvel::server {

// Everything the server keeps between requests. Implementations are thread-safe, and a call
// that returns success has made its change durable against a crash of the process. Nothing
// throws: failures come back as the error of the expected.
class Store {
  public:
    virtual ~Store() = default;

    // Records one more credential (by its hash) for the installation; earlier credentials of the
    // same installation stay valid.
    virtual tl::expected<void, Failure> addInstallCredential(std::string_view installId,
                                                             std::string_view credentialHash,
                                                             double now) = 0;

    // The installation that holds the credential with this hash; nullopt when none does.
    virtual tl::expected<std::optional<std::string>, Failure> installForCredential(
        std::string_view credentialHash) = 0;

    // Stores a report under `newId`, or, when a report with the same fingerprint is stored
    // already, updates its note, evidence and version. Returns the id the report is known by.
    // When the texts of all reports would then take more than `quotaBytes`, nothing changes and
    // the failure is of kind QuotaExceeded; a report once stored is never dropped for room.
    virtual tl::expected<std::string, Failure> saveReport(const ReportRecord& report,
                                                          std::string_view fingerprint,
                                                          std::string_view newId, double now,
                                                          std::uint64_t quotaBytes) = 0;

    virtual tl::expected<void, Failure> addResult(const ResultRecord& result, double now) = 0;
};

}  // namespace orvel::server
