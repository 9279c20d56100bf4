#include "request/dispatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "engine/connection.h"
#include "engine/server.h"
#include "logging/reports.h"
#include "platform/strings.h"
#include "support/engine_fixture.h"

namespace qxs {
namespace {

// One line as read_step hands it over: in linebuf, terminated, CR LF gone.
void feed_line(Connection& c, const std::string& text) {
    ASSERT_LT(text.size(), sizeof c.linebuf);
    std::memcpy(c.linebuf, text.data(), text.size());
    c.linebuf[text.size()] = '\0';
    c.line = c.linebuf;
    handle_line(c, static_cast<int>(text.size()));
}

// Body bytes as read_step hands them over: in pbuffin, terminated after them.
void feed_body(Connection& c, const std::string& bytes) {
    ASSERT_LT(bytes.size(), sizeof c.pbuffin);
    std::memcpy(c.pbuffin, bytes.data(), bytes.size());
    c.pbuffin[bytes.size()] = '\0';
    c.line = c.pbuffin;
    handle_line(c, static_cast<int>(bytes.size()));
}

std::string content_file(const test::EngineFixture& f, const Connection& c) {
    return test::TempDir::read(f.home.file("temp/CGI-co" + std::to_string(c.slot) + ".qxs"));
}

const std::string kBadRequestHead =
    "HTTP/1.0 400 Bad Request\r\nServer: QXServer/Personal-3.07b-32bit\r\n"
    "MIME-version: 1.0\r\nContent-type: text/html\r\n\r\n"
    "\r\n<h1>Error 400 Bad Request</h1>\r\n<p>You said [";
const std::string kBadRequestTail =
    "], and either that is an error, or this server doesn't understand it.";

const std::string kDoublePeriodAnswer =
    "3\r\n\r\nDouble periods in filename!\r\n\r\nDouble periods (..) in file names are not "
    "allowed by this server \r\n(QXServer for MSWindows)!\r\n\r\n.\r\n";

TEST(Dispatch, RequestLinesSetTypePathAndQueryAndWaitForHeaders) {
    struct Case {
        std::string line;
        int type;
        std::string path;
        const char* query;  // nullptr: none
    } cases[] = {
        {"GET /a%20b+c?x=1+2 HTTP/1.0", kRequestGet, "/a b c", "x=1+2"},
        {"GETTER /x HTTP/1.0", kRequestGet, "/x", nullptr},
        {"get  /p?a?b%20   HTTP/1.1", kRequestGet, "/p", "a?b%20"},
        {"POST /cgi-bin/form.exe HTTP/1.0", kRequestPost, "/cgi-bin/form.exe", nullptr},
        {"Head /%41%2fb&c? HTTP/1.0", kRequestHead, "/A/b\rc", ""},
        {"GET /index.htm HTTPS", kRequestGet, "/index.htm", nullptr},
        {"GET /" + std::string(2000, 'a') + " HTTP/1.0", kRequestGet, "/" + std::string(1022, 'a'),
         nullptr},
    };
    for (const Case& k : cases) {
        test::EngineFixture f;
        Connection& c = f.connect();
        feed_line(c, k.line);
        SCOPED_TRACE(k.line.substr(0, 40));
        EXPECT_EQ(c.state, kRead);
        EXPECT_EQ(c.request_type, k.type);
        EXPECT_EQ(c.full_request, 1);
        EXPECT_EQ(c.path, k.path);
        if (k.query == nullptr) {
            EXPECT_EQ(c.query_string, nullptr);
        } else {
            ASSERT_NE(c.query_string, nullptr);
            EXPECT_STREQ(c.query_string, k.query);
        }
        EXPECT_STREQ(c.status_text, "Connected");
        EXPECT_EQ(f.sent(c), "");
    }
}

TEST(Dispatch, WithoutAnHttpVersionWordTheRequestIsAnsweredAtOnce) {
    for (const char* line : {"GET /nothing-here.htm", "GET /nothing-here.htm http/1.0"}) {
        test::EngineFixture f;
        Connection& c = f.connect();
        feed_line(c, line);
        EXPECT_NE(c.state, kRead) << line;
    }
}

TEST(Dispatch, UnknownMethodsAnswer400WithTheEchoEscaped) {
    struct Case {
        const char* line;
        const char* echoed;
        const char* logged;
    } cases[] = {
        {"FETCH /", "FETCH /", "FETCH /"},
        {"0readme.txt", "0readme.txt", "0readme.txt"},
        // Leading blanks: not a method, and the second character is no slash.
        {"  GET / HTTP/1.0", "  GET / HTTP/1.0", "  GET / HTTP/1.0"},
        {"FETCH /<script>\"&'", "FETCH /&lt;script&gt;&quot;&amp;'", "FETCH /<script>\"&'"},
        // The echo is the line as received; the log shows the selector
        // before the TAB.
        {"FETCH\t/x", "FETCH\t/x", "FETCH"},
    };
    for (const Case& k : cases) {
        test::EngineFixture f;
        settings.view_commands = 0;
        Connection& c = f.connect();
        feed_line(c, k.line);
        SCOPED_TRACE(k.line);
        EXPECT_EQ(f.sent(c), kBadRequestHead + k.echoed + kBadRequestTail);
        EXPECT_TRUE(f.closed(c));
        EXPECT_NE(f.shell.log.find("400 Bad Request\r\n" + std::string(k.logged) + "'\r\n"),
                  std::string::npos);
    }
}

TEST(Dispatch, BareCommandsInAnyCase) {
    for (const char* line : {"status", "STATUS", "Status"}) {
        test::EngineFixture f;
        Connection& c = f.connect();
        feed_line(c, line);
        EXPECT_TRUE(f.closed(c)) << line;
        // The report's first line names the server; later lines carry the time.
        std::string report = status_report(*engine.table);
        std::string first_line = report.substr(0, report.find('\n') + 1);
        EXPECT_EQ(f.sent(c).substr(0, first_line.size()), first_line) << line;
        EXPECT_EQ(first_line.find("QXServer Personal-3.07b-32bit Stats"), 0u);
    }
    for (const char* line : {"about", "ABOUT"}) {
        test::EngineFixture f;
        Connection& c = f.connect();
        feed_line(c, line);
        EXPECT_TRUE(f.closed(c)) << line;
        EXPECT_EQ(f.sent(c),
                  "\r\nThis server is running QXServer/Personal-3.07b-32bit\r\n the web & gopher "
                  "server for ms-windows.\r\nFor more about QXServer see "
                  "https://qxserver.example.org/\r\n\r\n\n.\n")
            << line;
    }
}

TEST(Dispatch, AboutSendsTheConfiguredFile) {
    test::EngineFixture f;
    f.home.write("gopher/about.txt", "All about us.\r\n.\r\n");
    copy_text(settings.gopher_about_filename, sizeof settings.gopher_about_filename,
              "c:\\gopher\\about.txt");
    Connection& c = f.connect();
    feed_line(c, "About");
    f.drain_sends();
    EXPECT_EQ(f.sent(c), "All about us.\r\n.\r\n");
}

// Quit answers nothing: it only warns the operator.
TEST(Dispatch, QuitIsLoggedAsTheViewSettingsSayAndClosed) {
    struct Case {
        int view_commands, view_connects, view_files, debug3;
        const char* log;
    } cases[] = {
        {1, 0, 0, 0, "00) [      127.0.0.1] \"qUiT\tx\" \r\nGopher+ info request!\r\n"},
        {1, 1, 0, 0, "00) \"qUiT\tx\" \r\nGopher+ info request!\r\n"},
        {1, 1, 1, 0, "00) \"qUiT\tx\" Gopher+ info request!\r\n"},
        {1, 0, 1, 1,
         "S0) RAW  'qUiT\tx'\r\n00) [      127.0.0.1] \"qUiT\tx\" Gopher+ info request!\r\n"},
        {0, 1, 1, 0, "Gopher+ info request!\r\n"},
    };
    for (const Case& k : cases) {
        test::EngineFixture f;
        settings.view_commands = k.view_commands;
        settings.view_connects = k.view_connects;
        settings.view_files = k.view_files;
        settings.debug3 = k.debug3;
        Connection& c = f.connect();
        feed_line(c, "qUiT\tx");
        EXPECT_EQ(f.shell.log.substr(0, f.shell.log.find("** QUIT")), k.log);
        EXPECT_EQ(f.shell.log.find("** QUIT message attempted!\r\n"
                                   "** Someone may be running SATAN on you.\r\n"),
                  std::strlen(k.log));
        EXPECT_TRUE(f.closed(c));
        EXPECT_EQ(f.sent(c), "");
    }
}

TEST(Dispatch, GopherRootMenuStartsWithTheAboutLineUnlessHidden) {
    const std::string about = "0About this gopher server\tAbout\ttesthost\t70\r\n";
    for (int hide : {0, 1, 2}) {
        test::EngineFixture f;
        settings.gopher_about_hide = hide;
        Connection& c = f.connect();
        feed_line(c, "");
        f.drain_sends();
        EXPECT_EQ(c.request_type, kRequestGopher);
        EXPECT_EQ(f.sent(c).compare(0, about.size(), about) == 0, hide != 1) << hide;
    }
}

TEST(Dispatch, GopherSelectorQueuesTheMappedFileAndIgnoresGopherPlusSuffixes) {
    test::EngineFixture f;
    f.home.write("gopher/docs/readme.txt", "Read me.\r\n");
    Connection& c = f.connect();
    feed_line(c, "0/docs/readme.txt\t+");
    EXPECT_EQ(c.request_type, kRequestGopher);
    EXPECT_EQ(c.state, kSend);
    f.drain_sends();
    EXPECT_EQ(f.sent(c).find("Read me.\r\n"), 0u);
    EXPECT_STREQ(c.raw_command, "0/docs/readme.txt\t+");
    size_t first = f.shell.log.find("Gopher+ info request!\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(f.shell.log.find("Gopher+ info request!", first + 1), std::string::npos);
}

TEST(Dispatch, RefusedGopherSelectorAnswersTheDoublePeriodText) {
    test::EngineFixture f;
    Connection& c = f.connect();
    feed_line(c, "9/a/../b");
    EXPECT_EQ(f.sent(c), kDoublePeriodAnswer);
    EXPECT_TRUE(f.closed(c));
    EXPECT_NE(f.shell.log.find("Double periods in filename!\r\n"), std::string::npos);
}

// Header lines of a POST, one case per line.
TEST(Dispatch, HeaderLinesKeepTheFieldsTheServerUses) {
    const std::string long_agent(300, 'm');
    struct Case {
        std::string line;
        std::string user_agent;
        std::string referer;
        std::string content_type;
        std::string user;
        std::string password;
    } cases[] = {
        {"User-agent:Mozilla", "Mozilla", "", "", "", ""},
        {"User-Agent: Mozilla", " Mozilla", "", "", "", ""},
        {"USER-AGENT Lynx/2.8 libwww", "Lynx/2.8 libwww", "", "", "", ""},
        {"User-Agent:", "", "", "", "", ""},
        {"User-Agent:" + long_agent, long_agent.substr(0, 255), "", "", "", ""},
        {"Referer: http://a/b", "", " http://a/b", "", "", ""},
        {"Referrer: http://a/b", "", "", "", "", ""},
        {"Content-type: text/plain; charset=x", "", "", "text/plain;", "", ""},
        {"Content-type: " + std::string(62, 't'), "", "", std::string(62, 't'), "", ""},
        {"Content-type: " + std::string(63, 't'), "", "", "", "", ""},
        {"Authorization: Basic YTpiOmM=", "", "", "", "a", "b"},
        {"Authorization: Basic OnB3", "", "", "", "pw", ""},
        {"authorization:  basic   dXNlcjpzZWNyZXQ=", "", "", "", "user", "secret"},
        {"Authorization: Basic YXZlcnl2ZXJ5dmVyeWxvbmd1c2VybmFtZTpwdw==", "", "", "",
         "averyveryverylo", "pw"},
        {"Authorization: Digest YTpi", "", "", "", "", ""},
        {"Authorization: Basic", "", "", "", "", ""},
        {"X-Forwarded-For: 10.0.0.1", "", "", "", "", ""},
    };
    for (const Case& k : cases) {
        test::EngineFixture f;
        Connection& c = f.connect();
        feed_line(c, "POST /form HTTP/1.0");
        feed_line(c, k.line);
        SCOPED_TRACE(k.line);
        EXPECT_EQ(c.user_agent, k.user_agent);
        EXPECT_EQ(c.referer, k.referer);
        EXPECT_EQ(c.content_type, k.content_type);
        EXPECT_EQ(c.auth_user, k.user);
        EXPECT_EQ(c.auth_password, k.password);
        EXPECT_EQ(c.headers_done, 0);
        EXPECT_EQ(c.state, kRead);
    }
}

TEST(Dispatch, ContentLengthTakesLeadingDigitsAndNeverOverflows) {
    struct Case {
        const char* line;
        long length;
        bool creates_file;
    } cases[] = {
        {"Content-length: 10", 10, true},
        {"content-LENGTH:42abc", 42, true},
        {"Content-length: abc", 0, true},
        {"Content-length: -5", 0, true},
        {"Content-length: 2147483647", INT_MAX, true},
        {"Content-length: 2147483648", INT_MAX, true},
        {"Content-length: 99999999999999999999999", INT_MAX, true},
        {"Content-length:", 0, false},
    };
    for (const Case& k : cases) {
        test::EngineFixture f;
        Connection& c = f.connect();
        std::string stale = f.home.write("temp/CGI-co0.qxs", "stale");
        feed_line(c, "POST /form HTTP/1.0");
        feed_line(c, k.line);
        EXPECT_EQ(c.content_length, k.length) << k.line;
        EXPECT_EQ(test::TempDir::read(stale), k.creates_file ? "" : "stale") << k.line;
    }
}

// The body is stored as received, NUL bytes included, and handed over once.
TEST(Dispatch, BodyArrivingInTwoPiecesIsDispatchedOnceComplete) {
    test::EngineFixture f;
    Connection& c = f.connect();
    feed_line(c, "POST /form HTTP/1.0");
    feed_line(c, "Content-length: 10");
    feed_line(c, "");
    EXPECT_EQ(c.headers_done, 1);
    feed_body(c, std::string("na\0e", 4));
    EXPECT_EQ(c.state, kRead);
    EXPECT_EQ(c.body_received, 4);
    f.shell.log.clear();
    feed_body(c, std::string("=v\0lue", 6));
    EXPECT_NE(c.state, kRead);
    EXPECT_EQ(f.shell.log.find("::\r\n"), 0u);
    EXPECT_EQ(content_file(f, c), std::string("na\0e=v\0lue", 10));
}

// Without a body the request is handed over at the empty line; a POST then
// finds an empty content file, not the body of an earlier post.
TEST(Dispatch, RequestsWithoutBodyAreAnsweredAtTheEmptyLine) {
    for (const char* request : {"POST /form HTTP/1.0", "GET /missing.htm HTTP/1.0"}) {
        test::EngineFixture f;
        Connection& c = f.connect();
        std::string stale = f.home.write("temp/CGI-co0.qxs", "from an earlier post");
        feed_line(c, request);
        feed_line(c, "User-Agent: x");
        EXPECT_EQ(c.state, kRead) << request;
        feed_line(c, "");
        EXPECT_NE(c.state, kRead) << request;
        bool post = c.request_type == kRequestPost;
        EXPECT_EQ(test::TempDir::read(stale), post ? "" : "from an earlier post") << request;
    }
}

}  // namespace
}  // namespace qxs
