/*
 * Checks that summaryLine puts a RunResult on one line of key=value figures: start, kind, each
 * stage, folder, bytes sent, transfer time and outcome, with any failure's text quoted at the end.
 * A result with no kind set shows as kind=scheduled.
 */
#include "schedule/RunResult.h"

#include <gtest/gtest.h>

using vitrano::platform::Date;
using vitrano::platform::LocalDateTime;
using vitrano::schedule::RunResult;
using namespace std::chrono_literals;

TEST(RunResult, OneLineWithEveryFigureAndTheOutcome) {
    RunResult sent;
    sent.started = {Date::fromYmd(2026, 12, 12), LocalDateTime::msecs(16, 0, 5)};
    // A stage without a byte count ({}) shows only its time, as "cleanup=0.0s"; the others show
    // time and bytes, as 12345ms and 45872311 giving "12.3s/45872311B".
    sent.stages = {{"tables", 12345ms, 45872311},
                   {"cleanup", 40ms, {}},
                   {"receipts", 400ms, 1203345},
                   {"final", 800ms, 47080123}};
    sent.remoteFolder = "lojas/sao-jose";
    sent.bytesSent = 47080123;
    sent.transferDuration = 3250ms;
    sent.outcome = vitrano::schedule::RunOutcome::Sent;
    EXPECT_EQ(vitrano::schedule::summaryLine(sent),
              "started=12/12/2026 16:00:05 kind=scheduled tables=12.3s/45872311B cleanup=0.0s "
              "receipts=0.4s/1203345B final=0.8s/47080123B folder=\"lojas/sao-jose\" sent=47080123B "
              "transfer=3.2s outcome=enviado");

    // Continued from what an interrupted attempt had left on the server.
    sent.bytesResumed = 33554432;
    // The resumed figure appears only once bytesResumed is set, and it sits between sent and
    // transfer.
    EXPECT_NE(vitrano::schedule::summaryLine(sent).find(" sent=47080123B resumed=33554432B transfer=3.2s "),
              std::string::npos);

    RunResult failed;
    failed.started = {Date::fromYmd(2026, 12, 12), LocalDateTime::msecs(9, 5, 0)};
    failed.kind = vitrano::schedule::RunKind::Forced;
    failed.failure = vitrano::platform::Failure("Could not connect to \"ftp\":\nrefused");
    // With no stages none are printed, and the folder shows as "". Inside the failure text the
    // newline becomes a space and the quotes are escaped.
    EXPECT_EQ(vitrano::schedule::summaryLine(failed),
              "started=12/12/2026 09:05:00 kind=forced folder=\"\" sent=0B transfer=0.0s outcome=falhou "
              "failure=\"Could not connect to \\\"ftp\\\": refused\"");
}
