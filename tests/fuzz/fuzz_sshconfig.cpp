// An imported OpenSSH client configuration is the user's file, but it may
// come from anywhere. What must hold: every profile it yields passes the
// validator of what goes onto an ssh command line.

#include "FuzzDriver.h"

#include "ProfileValidator.h"
#include "SSHConfigParser.h"

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "sshconfig",
        .dictionary = {"Host ", "HostName ", "Port ", "User ", "IdentityFile ", "ProxyJump ", "Match ", "=", " = ",
                       "\"", "*", "?", "!", ",", "%h", "~/", "\n", "\t", "[::1]", "user@", ":22", "Include "},
        .seeds = {"Host web\n  HostName 10.0.0.1\n  Port 2222\n  User admin\n  IdentityFile ~/.ssh/id_ed25519\n"
                  "Host jump-*\n  User x\nHost db\n  ProxyJump ops@bastion:22\n",
                  "Include conf.d/*\nHost db\n  ProxyJump bastion\nMatch host *.corp\n  User x\n"
                  "Host bastion b2\n  HostName 10.0.0.7\n  Port 40101\n  ProxyJump none\n"},
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        const SSHConfigParser::Result read = SSHConfigParser::read(QString::fromUtf8(input), QStringLiteral("导入"));
        // The sentence is made whatever was read.
        Fuzz::require(!SSHConfigParser::importSummary(int(read.profiles.size()), read.skipped, read.includes).isEmpty(),
                      "the import says what it did");
        for (const ServerProfile &p : read.profiles) {
            Fuzz::require(!ProfileValidator::commandLineProblem(p), "an imported profile passes the command-line validator");
            // A port is kept as written, as the import has always done; the
            // editor and the port check refuse one out of range.
            Fuzz::require(!p.name.isEmpty(), "an imported profile has a name");
        }
    });
}
