#pragma once

#include <QString>

// The forwarding settings, kept in Config/forward.xml:
//   <!DOCTYPE ForwardConfig>
//   <main>
//    <forward Enabled="1" Host="broker.example" Port="1883" TLS="0" CAFile="" User=""
//             Password="" Prefix="orva" Station="dam-07"/>
//   </main>
// The password is kept as the broker needs it; the file is written readable by its owner only.
struct forward_settings {
    bool enabled = false;
    QString host;
    int port = 1883;
    bool tls = false;
    QString ca_file; // the certificate authority that signed the broker's certificate
    QString user;    // empty: no login
    QString password;
    QString prefix = QStringLiteral("orva");
    QString station;

    bool operator==(const forward_settings& o) const;
    bool operator!=(const forward_settings& o) const { return !(*this == o); }
};

QString forward_settings_path(); // Config/forward.xml

// A missing file or attribute leaves the defaults; an unreadable port reads as 0.
forward_settings read_forward_settings(const QString& path);
// Returns 0, or -1 when the file could not be written (it is then unchanged).
int write_forward_settings(const QString& path, const forward_settings& settings);

// Station names become topic levels and the collector's folder names: letters, digits, "-",
// "_" and "." (not first), at most 64. Each returns an empty text when the value is usable,
// else what is wrong with it, for the user.
QString station_name_problem(const QString& name);
QString topic_prefix_problem(const QString& prefix);
// What keeps enabled settings from working (host, port, TLS file, prefix, station); empty when
// nothing does.
QString forward_settings_problem(const forward_settings& settings);
// The same for forward.xml written by hand: names the attribute, its value and the rule, e.g.
// Station "a/b" may hold only letters, digits, "-", "_" and "." (not first), at most 64.
QString forward_file_problem(const forward_settings& settings);
