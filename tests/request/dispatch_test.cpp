#include "request/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "request/request_headers.h"
#include "support/engine_fixture.h"

namespace qxs {
namespace {

// A line in linebuf, as read_step hands it over.
void feed(Connection& c, const std::string& text) {
    ASSERT_LT(text.size(), sizeof c.linebuf);
    std::memcpy(c.linebuf, text.data(), text.size() + 1);
    c.line = c.linebuf;
    handle_line(c, static_cast<int>(text.size()));
}

TEST(Dispatch, RequestLinesSetTypePathAndQueryAndWaitForHeaders) {
    struct Case {
        std::string line;
        int type;
        std::string path;
        const char* query;  // nullptr: none
    } cases[] = {
        {"GET /a%20b+c?x=1+2 HTTP/1.0", kRequestGet, "/a b c", "x=1+2"},
        {"get  /p?a?b%20   HTTP/1.1", kRequestGet, "/p", "a?b%20"},
        {"POST /cgi-bin/form.exe HTTPS", kRequestPost, "/cgi-bin/form.exe", nullptr},
        {"Head /%41%2fb&c? HTTP/1.0", kRequestHead, "/A/b\rc", ""},
        {"GET /" + std::string(2000, 'a') + " HTTP/1.0", kRequestGet, "/" + std::string(1022, 'a'),
         nullptr},
        // No version word: answered at once.
        {"GET /nothing-here.htm", kRequestGet, "", nullptr},
    };
    for (const Case& k : cases) {
        test::EngineFixture f;
        Connection& c = f.connect();
        feed(c, k.line);
        SCOPED_TRACE(k.line.substr(0, 40));
        if (k.path.empty()) {
            EXPECT_NE(c.state, kRead);
            continue;
        }
        EXPECT_EQ(c.state, kRead);
        EXPECT_EQ(c.request_type, k.type);
        EXPECT_EQ(c.path, k.path);
        EXPECT_STREQ(c.query_string, k.query);
        EXPECT_EQ(f.sent(c), "");
    }
}

TEST(Dispatch, UnknownMethodsAnswer400WithTheEchoEscaped) {
    const char* cases[][3] = {
        // line, echoed, logged: the log shows a selector only up to its TAB
        {"  GET / HTTP/1.0", "  GET / HTTP/1.0", "  GET / HTTP/1.0"},
        {"FETCH /<script>\"&'", "FETCH /&lt;script&gt;&quot;&amp;'", "FETCH /<script>\"&'"},
        {"FETCH\t/x", "FETCH\t/x", "FETCH"},
    };
    for (const auto& k : cases) {
        test::EngineFixture f;
        settings.view_commands = 0;
        Connection& c = f.connect();
        feed(c, k[0]);
        SCOPED_TRACE(k[0]);
        EXPECT_EQ(f.sent(c),
                  "HTTP/1.0 400 Bad Request\r\nServer: QXServer/Personal-3.07b-32bit\r\n"
                  "MIME-version: 1.0\r\nContent-type: text/html\r\n\r\n"
                  "\r\n<h1>Error 400 Bad Request</h1>\r\n<p>You said [" +
                      std::string(k[1]) +
                      "], and either that is an error, or this server doesn't understand it.");
        EXPECT_TRUE(f.closed(c));
        EXPECT_NE(f.shell.log.find("400 Bad Request\r\n" + std::string(k[2]) + "'\r\n"),
                  std::string::npos);
    }
}

// The bare commands, in any case: Status sends the statistics report.
TEST(Dispatch, StatusAndAboutInAnyCaseOrFromItsFile) {
    test::EngineFixture f;
    Connection& status = f.connect();
    feed(status, "sTaTuS");
    EXPECT_EQ(
        f.sent(status).rfind("QXServer Personal-3.07b-32bit Stats  - running on testhost\r\n", 0),
        0u);
    Connection& c = f.connect();
    feed(c, "ABOUT");
    EXPECT_TRUE(f.closed(c));
    EXPECT_EQ(f.sent(c),
              "\r\nThis server is running QXServer/Personal-3.07b-32bit\r\n the web & "
              "gopher server for ms-windows.\r\nFor more about QXServer see "
              "https://qxserver.example.org/\r\n\r\n\n.\n");

    f.home.write("gopher/about.txt", "All about us.\r\n.\r\n");
    copy_text(settings.gopher_about_filename, sizeof settings.gopher_about_filename,
              "c:\\gopher\\about.txt");
    Connection& from_file = f.connect();
    feed(from_file, "about");
    f.drain_sends();
    EXPECT_EQ(f.sent(from_file), "All about us.\r\n.\r\n");
}

// Quit answers nothing: it only warns the operator.
TEST(Dispatch, QuitIsLoggedAsTheViewSettingsSayAndClosed) {
    test::EngineFixture f;
    settings.view_commands = settings.view_files = settings.debug3 = 1;
    settings.view_connects = 0;
    Connection& c = f.connect();
    feed(c, "qUiT\tx");
    EXPECT_EQ(
        f.shell.log.rfind(
            "S0) RAW  'qUiT\tx'\r\n00) [      127.0.0.1] \"qUiT\tx\" Gopher+ info request!\r\n"
            "** QUIT message attempted!\r\n** Someone may be running SATAN on you.\r\n",
            0),
        0u);
    EXPECT_TRUE(f.closed(c));
    EXPECT_EQ(f.sent(c), "");
}

// The root menu begins with the about line; a Gopher+ selector is served
// as a plain one, logged once.
TEST(Dispatch, GopherSelectors) {
    test::EngineFixture f;
    f.home.write("gopher/docs/readme.txt", "Read me.\r\n");
    Connection& root = f.connect();
    feed(root, "");
    f.drain_sends();
    EXPECT_EQ(f.sent(root).rfind("0About this gopher server\tAbout\ttesthost\t70\r\n", 0), 0u);
    Connection& c = f.connect();
    feed(c, "0/docs/readme.txt\t+");
    f.drain_sends();
    EXPECT_EQ(f.sent(c).find("Read me.\r\n"), 0u);
    EXPECT_STREQ(c.raw_command, "0/docs/readme.txt\t+");
    size_t first = f.shell.log.find("Gopher+ info request!\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(f.shell.log.find("Gopher+ info request!", first + 1), std::string::npos);

    Connection& refused = f.connect();
    feed(refused, "9/a/../b");
    EXPECT_EQ(f.sent(refused),
              "3\r\n\r\nDouble periods in filename!\r\n\r\nDouble periods (..) in file names are "
              "not allowed by this server \r\n(QXServer for MSWindows)!\r\n\r\n.\r\n");
    EXPECT_TRUE(f.closed(refused));
}

TEST(Dispatch, HeaderLinesKeepTheFieldsTheServerUses) {
    const std::string agent(300, 'm');
    const std::pair<std::string, std::string> cases[] = {
        // line, then agent|referer|type|user|password|length
        {"User-Agent: Mozilla", " Mozilla|||||0"},
        {"User-Agent:" + agent, agent.substr(0, 255) + "|||||0"},
        {"Referer: http://a/b", "| http://a/b||||0"},
        {"Content-type: text/plain; charset=x", "||text/plain;|||0"},
        {"Content-type: " + std::string(62, 't'), "||" + std::string(62, 't') + "|||0"},
        {"Content-type: " + std::string(63, 't'), "|||||0"},
        {"Authorization: Basic YTpiOmM=", "|||a|b|0"},
        {"authorization:  basic   dXNlcjpzZWNyZXQ=", "|||user|secret|0"},
        {"Authorization: Basic YXZlcnl2ZXJ5dmVyeWxvbmd1c2VybmFtZTpwdw==",
         "|||averyveryverylo|pw|0"},
        {"content-LENGTH:42abc", "|||||42"},
        {"Content-length: 99999999999999999999999", "|||||2147483647"},
    };
    for (const auto& [line, fields] : cases) {
        test::EngineFixture f;
        Connection& c = f.connect();
        feed(c, "POST /form HTTP/1.0");
        feed(c, line);
        EXPECT_EQ(std::string(c.user_agent) + "|" + c.referer + "|" + c.content_type + "|" +
                      c.auth_user + "|" + c.auth_password + "|" + std::to_string(c.content_length),
                  fields)
            << line;
        EXPECT_EQ(c.state, kRead);
    }
}

// At the empty line a request without a body is answered (a POST finds an
// empty content file, not an earlier post's); a body larger than the server
// stores is refused before any of it is read, one at the limit waited for.
TEST(Dispatch, TheEmptyLineAnswersUnlessABodyFollows) {
    struct Case {
        const char *request, *header;
        int state;
        const char *content, *answer;
    } cases[] = {
        {"POST /form HTTP/1.0", "User-Agent: x", kIdle, "", ""},
        {"GET /missing.htm HTTP/1.0", "User-Agent: x", kIdle, "stale", "HTTP/1.0 404"},
        {"POST /form HTTP/1.0", "Content-length: 1048576", kRead, "", ""},
        {"POST /form HTTP/1.0", "Content-length: 1048577", kIdle, "",
         "HTTP/1.0 413 Request Entity Too Large\r\n"},
    };
    for (const Case& k : cases) {
        test::EngineFixture f;
        std::string content = f.home.write("temp/CGI-co0.qxs", "stale");
        Connection& c = f.connect();
        feed(c, k.request);
        feed(c, k.header);
        EXPECT_EQ(c.state, kRead) << k.header;
        feed(c, "");
        EXPECT_EQ(c.state, k.state) << k.header;
        EXPECT_EQ(test::TempDir::read(content), k.content) << k.request;
        EXPECT_EQ(f.sent(c).rfind(k.answer, 0), 0u) << k.header;
    }
}

}  // namespace
}  // namespace qxs
