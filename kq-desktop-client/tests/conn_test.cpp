/*
 * Pins down how failures of the service client reach the user: as a connection state, as a message
 * in English or German, and as a log line. ClientError values go in at one end; the expected
 * states and texts are compared in full, so any change of wording breaks a test. Most groups are
 * tables of independent cases. The log checks hold a capture that is created before the code under
 * test runs. The last test covers the step before any connection, where settings and a token are
 * turned into a client or refused.
 */
#include <gtest/gtest.h>
#include <kq_desktop_client/cli.h>
#include <kq_desktop_client/conn.h>
#include <kq_desktop_client/errors.h>
#include <kq_log/capture.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kq_desktop_client::conn::ConnectionState;
using kq_i18n::Lang;
using kq_service_client::error::ClientError;

// Shared by three tests, so its text reappears inside longer expected strings; changing it here
// means changing those too.
const ClientError kUnreachable = ClientError::Unreachable{"Couldn't connect to server"};

TEST(ConnectionState, FollowsTheKindOfTheFailure) {
  struct Case {
    ClientError error;
    ConnectionState state;
  };
  // For service errors the status decides: 503 and 429 give Offline, while 499 gives Error. The
  // payload of Offline and Error is the error's own English display text, not the translated user
  // message.
  const std::vector<Case> cases = {
      {ClientError::InvalidUrl{"x"}, ConnectionState::NotConfigured{}},
      {ClientError::Unauthorized{}, ConnectionState::Unauthorized{}},
      {kUnreachable, ConnectionState::Offline{"service unreachable: Couldn't connect to server"}},
      {ClientError::EventSocket{"eof"}, ConnectionState::Offline{"event socket failed: eof"}},
      {ClientError::Service{503, "x", "down"}, ConnectionState::Offline{"service error 503: down"}},
      {ClientError::Service{429, "x", "slow"}, ConnectionState::Offline{"service error 429: slow"}},
      {ClientError::Service{499, "x", "odd"}, ConnectionState::Error{"service error 499: odd"}},
      {ClientError::NotFound{"/api/v1/state"}, ConnectionState::Error{"not found: /api/v1/state"}},
      {ClientError::Unexpected{"/p", {"expected value", 1, 1}},
       ConnectionState::Error{"unexpected response from /p: expected value at line 1 column 1"}},
  };
  // Streaming the error names the failing row, since the loop body is the same for each.
  for (const Case& c : cases) EXPECT_EQ(ConnectionState::from_error(c.error), c.state) << c.error;
}

TEST(ConnectionState, ProblemTexts) {
  EXPECT_EQ(ConnectionState(ConnectionState::Connecting{}).problem(Lang::De), std::nullopt);
  EXPECT_EQ(ConnectionState(ConnectionState::Connected{}).problem(Lang::En), std::nullopt);
  // The words appear twice because two layers add them: problem() puts its translated prefix
  // before the text that from_error() stored, and that text already starts with the error's own
  // "service unreachable:".
  EXPECT_EQ(ConnectionState::from_error(kUnreachable).problem(Lang::En),
            "Service unreachable: service unreachable: Couldn't connect to server");
  EXPECT_EQ(ConnectionState(ConnectionState::Error{"boom"}).problem(Lang::De), "Fehler: boom");
  EXPECT_EQ(ConnectionState(ConnectionState::NotConfigured{}).problem(Lang::En),
            "Not connected – log in with GitLab in the settings");
  EXPECT_EQ(ConnectionState(ConnectionState::Unauthorized{}).problem(Lang::De),
            "Verbindung nicht mehr gültig – in den Einstellungen erneut anmelden");
  EXPECT_EQ(ConnectionState(ConnectionState::Offline{"x"}).problem(Lang::De),
            "Dienst nicht erreichbar: x");
}

TEST(Errors, UserMessagesInBothLanguages) {
  struct Case {
    ClientError error;
    Lang lang;
    std::string text;
  };
  const std::vector<Case> cases = {
      {ClientError::InvalidUrl{"example"}, Lang::En, "Invalid service URL “example”"},
      {ClientError::Unauthorized{}, Lang::En, "The service rejected the credentials (401)."},
      {ClientError::NotFound{"/any"}, Lang::De, "Der Service meldet: nicht gefunden (404)."},
      {ClientError::Service{500, "internal", "Datenbank <weg> & \"x\""}, Lang::En,
       "Datenbank <weg> & \"x\""},
      {ClientError::Service{418, "x", ""}, Lang::De, ""},
      {ClientError::Unexpected{"/p", {"EOF while parsing a value", 1, 0}}, Lang::En,
       "The service sent an unexpected answer: EOF while parsing a value at line 1 column 0"},
      {ClientError::Unexpected{"/p", {"no position", 0, 0}}, Lang::En,
       "The service sent an unexpected answer: no position"},
      {kUnreachable, Lang::De, "Netzwerkfehler: Couldn't connect to server"},
      {ClientError::EventSocket{"tls"}, Lang::En, "Network error: tls"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kq_desktop_client::errors::user_message(c.error, c.lang), c.text) << c.error;
}

TEST(Errors, OpFailedLogsTheEnglishErrorAndTheOperation) {
  kq_log::Capture capture;
  EXPECT_EQ(kq_desktop_client::errors::op_failed(Lang::En, "Starting the timer",
                                                 ClientError::Unauthorized{}),
            "Starting the timer failed: The service rejected the credentials (401).");
  // The log carries the error's own display text, which differs from the sentence the user sees
  // for the same error.
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"WARN kq_desktop_client::errors: write failed "
                                     "error=the service rejected the device token "
                                     "what=Starting the timer"});
  // An empty service message leaves nothing after the colon, so the trailing space is part of the
  // expected text.
  EXPECT_EQ(
      kq_desktop_client::errors::op_failed(Lang::En, "Booking", ClientError::Service{400, "x", ""}),
      "Booking failed: ");
}

TEST(CliError, DisplayTexts) {
  using kq_desktop_client::cli::CliError;
  EXPECT_EQ(CliError(CliError::UnknownArgument{"--nope"}).display(),
            "unknown argument '--nope' (see --help)");
  EXPECT_EQ(CliError(CliError::MissingValue{"--config-dir"}).display(),
            "--config-dir needs a value");
  EXPECT_EQ(CliError(CliError::UnsupportedLang{"fr"}).display(),
            "unsupported language 'fr' (en or de)");
}

TEST(ServiceClientFactory, NeedsATokenAndAUsableUrl) {
  kq_log::Capture capture;
  kq_desktop_client::settings::Settings settings;
  // The slash and the space at the end are deliberate: the client's base_url() further down must
  // come back without either.
  settings.service_url = "https://time.example/ ";
  EXPECT_FALSE(kq_desktop_client::conn::service_client(settings, std::nullopt, Lang::En));
  EXPECT_FALSE(kq_desktop_client::conn::service_client(settings, "   ", Lang::En));
  // A missing or blank token is an ordinary state and must be refused without a warning, unlike
  // the bad URL below.
  EXPECT_TRUE(capture.lines().empty());

  auto client = kq_desktop_client::conn::service_client(settings, " tok ", Lang::De);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url(), "https://time.example");
  // Blankness is judged ignoring spaces, but a usable token is kept exactly as given, spaces
  // included.
  EXPECT_EQ(client->token(), " tok ");
  EXPECT_EQ(client->lang(), Lang::De);

  settings.service_url = "example";
  EXPECT_FALSE(kq_desktop_client::conn::service_client(settings, "tok", Lang::En));
  // Comparing the whole list also proves that the successful creation above logged nothing.
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"WARN kq_desktop_client::conn: cannot create service client "
                                     "error=invalid service URL 'example'"});
}

}  // namespace
