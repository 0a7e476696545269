#pragma once
// The two version texts of the station. The log's first line names the application version; the
// agent configuration and the log file header carry the release text the agent reports upstream.
#define MOLDEYE_APP_VERSION "2.5.0"
#define MOLDEYE_RELEASE_TEXT "17.0.4.12"
