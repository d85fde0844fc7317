/*
 * Reads the [Endpoints] section of an INI file with QSettings and lays each usable key over an
 * Endpoints value the caller already holds. ApplySettingsFile starts from the endpoints now in
 * force and hands them back only when the file could be read, so a key that is absent, empty or
 * out of range keeps its current value.
 */
#include "app/Settings.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace vortiq {
namespace {

// An INI value with a comma reads as a list; the endpoints want the text as written.
void ReadText(const QSettings& settings, const char* key, std::string* target) {
    const QVariant value = settings.value(QString::fromLatin1(key));
    if (!value.isValid()) {
        return;
    }
    // QSettings reads an unquoted INI value with commas as a string list; joining with ',' gives
    // the text back, so a=b,c reads "b,c" rather than only its first part.
    const QString text = value.typeId() == QMetaType::QStringList
                             ? value.toStringList().join(QLatin1Char(','))
                             : value.toString();
    // An empty value leaves the target as it was, the same as an absent key.
    if (!text.isEmpty()) {
        *target = text.toLocal8Bit().toStdString();
    }
}

void ReadPort(const QSettings& settings, const char* key, uint16_t* target) {
    bool ok = false;
    // An absent key gives an empty text, which fails toUInt, so ok stays false and the port is
    // kept; "0" and "70000" parse but fail the range test.
    const uint port = settings.value(QString::fromLatin1(key)).toString().toUInt(&ok);
    if (ok && port > 0 && port <= 65535) {
        *target = static_cast<uint16_t>(port);
    }
}

} // namespace

bool ReadEndpointSettings(const std::string& path, Endpoints* endpoints) {
    const QString file = QString::fromLocal8Bit(path.c_str());
    const QFileInfo info(file);
    // Checked before QSettings opens the file, so a missing or unreadable file returns false with
    // nothing changed instead of reading as a file with no keys.
    if (!info.isFile() || !info.isReadable()) {
        return false;
    }
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return false;
    }
    // Every key below is looked up inside the [Endpoints] section.
    settings.beginGroup(QStringLiteral("Endpoints"));
    ReadText(settings, "DiscoveryHost", &endpoints->discoveryHost);
    ReadPort(settings, "DiscoveryPort", &endpoints->discoveryPort);
    ReadText(settings, "FallbackDiscoveryAddress", &endpoints->fallbackDiscoveryAddress);
    ReadText(settings, "RelayHost", &endpoints->relayHost);
    ReadPort(settings, "RelayPort", &endpoints->relayPort);
    ReadText(settings, "AddressServerHost", &endpoints->addressServerHost);
    ReadPort(settings, "AddressServerPort", &endpoints->addressServerPort);
    ReadText(settings, "DownloadHost", &endpoints->downloadHost);
    ReadPort(settings, "DownloadPort", &endpoints->downloadPort);
    ReadText(settings, "DownloadHostHeader", &endpoints->downloadHostHeader);
    ReadText(settings, "DownloadReferer", &endpoints->downloadReferer);
    settings.endGroup();
    return true;
}

void ApplySettingsFile() {
    Endpoints endpoints = GetEndpoints();
    // Only a successful read puts the merged copy in force.
    if (ReadEndpointSettings(JoinPath(GetProgramFolder(), kSettingsFileName), &endpoints)) {
        SetEndpoints(endpoints);
    }
}

} // namespace vortiq
