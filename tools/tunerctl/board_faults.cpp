// The faults a command ran into, in words, for native and Windows builds alike.
#include "tunerctl.h"

Options g_options;

std::string InjectedFaults(const Options& options) {
    if (!options.smbus_fault.empty() && options.smbus_fault != "none") return "SMBus fault " + options.smbus_fault;
    // A fault the board file keeps (tunerctl board fault ...).
    std::string kept = BoardSmbusFault();
    return kept.empty() ? kept : "SMBus fault " + kept;
}

std::string BoardTrouble(const BoardProbe& before, const BoardProbe& after) {
    uint32_t errors = after.smbus_errors - before.smbus_errors;
    std::string injected = InjectedFaults(g_options);
    if (!errors) {
        // A held semaphore or a transaction that never completes leaves no
        // transaction behind, only a controller that was polled.
        if (!injected.empty() && after.smbus_status_reads != before.smbus_status_reads)
            return "the SMBus controller did not run the transactions (" + injected + " injected on the board)";
        return "";
    }
    uint32_t all = after.smbus_transactions - before.smbus_transactions;
    // Without an injected fault a few unanswered addresses are the plug-in
    // looking for modules; nothing answering at all is a value made up.
    if (injected.empty() && errors < all) return "";
    std::string s = std::to_string(errors) + " of " + std::to_string(all) + " SMBus transactions went unanswered";
    s += injected.empty() ? " (no device at the address)" : " (" + injected + " injected on the board)";
    return s;
}
