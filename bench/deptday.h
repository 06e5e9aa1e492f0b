#pragma once
// A department's day on one server: many desktops at once, each its own Tandemry user, working
// at a person's pace through the program's data layer (Connection and Recordset on the
// workspace's statements), against a private PostgreSQL cluster that writes through to the disk.
// A school's day: a thousand of them through PgBouncer, in front of a server of 50 connections.

namespace bench {

struct DayOptions {
    int desktops = 50;    // sessions at once
    int seconds = 60;     // how long they work, after their logins
    bool pooler = false;  // through PgBouncer, to a server of few connections
    bool members = false; // on a notebook with members, one role per desktop
    double pace = 0;      // seconds between a desktop's actions on average (0: 1.75)
};

// Makes the cluster and the notebook (and the pooler), runs one session alone and then
// `desktops` sessions at once, checks the plans of the statements they sent and every row they
// wrote, and prints the table with PASS or FAIL. Returns 0 when every target passes, 1 when one
// fails, 2 when the run could not be made. Call it from the main thread before any other thread
// starts.
int runDepartmentDay(const DayOptions& options);

} // namespace bench
