-- Empty operation record "RECORD.db" (one row per operator action, alarm, start or stop). The
-- working directory holds it twice: as RECORD.db and as RECORDNULL.db, the empty template that
-- replaces the day's file after it is archived.
CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT);
