// A trigger that writes down, in mirt_bank_seen_settings, the settings in
// force inside whatever transaction inserts an audit row: what a store's or
// bank-admin's transaction actually runs under, read by the database itself.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> Settings_Probe_Sql() {
    return {"CREATE TABLE mirt_bank_seen_settings (application_name text, lock_timeout text,"
            " statement_timeout text, idle_timeout text, messages text)",
            "CREATE FUNCTION mirt_bank_see_settings() RETURNS trigger LANGUAGE plpgsql AS $$"
            " BEGIN INSERT INTO mirt_bank_seen_settings VALUES ("
            " current_setting('application_name'), current_setting('lock_timeout'),"
            " current_setting('statement_timeout'),"
            " current_setting('idle_in_transaction_session_timeout'),"
            " current_setting('client_min_messages')); RETURN NEW; END $$",
            "CREATE TRIGGER mirt_bank_see_settings BEFORE INSERT ON mirt_bank_audit"
            " FOR EACH ROW EXECUTE FUNCTION mirt_bank_see_settings()"};
}

// The settings each audit row's transaction ran under, one line each.
inline const char* Seen_Settings_Sql() {
    return "SELECT application_name || ' ' || lock_timeout || ' ' || statement_timeout || ' ' ||"
           " idle_timeout || ' ' || messages FROM mirt_bank_seen_settings";
}

}  // namespace testing_support
