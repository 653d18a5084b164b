#pragma once

#include <QMetaType>
#include <QString>

namespace Kvaro {

// The result of every library operation that can fail, passed by reference as the last argument.
// The caller hands in success; the callee assigns a complete error on failure and never resets
// one, so the first failure of a multi-step operation is what the caller sees.
class Error
{
public:
    enum class Type : qint32 {
        Library = 0,  // the library's own catalogue (StdErrors) and success
        DeviceApi = 1 // a status of the crate or module API, passed through unchanged
    };

    Error() = default;
    Error(int code, const QString &message, Type type)
        : m_code(code)
        , m_msg(message)
        , m_type(type)
    {}

    static const Error &Success();
    static void registerType();

    int code() const { return m_code; }
    const QString &msg() const { return m_msg; }
    Type type() const { return m_type; }
    bool isSuccess() const { return *this == Success(); }

    // Merge rule: the first failure wins; a success argument never changes anything.
    void update(const Error &other);
    Error &operator+=(const Error &other)
    {
        update(other);
        return *this;
    }

    // The message takes no part: errors are the same when their code and origin are.
    bool operator==(const Error &other) const
    {
        return m_code == other.m_code && m_type == other.m_type;
    }
    bool operator!=(const Error &other) const { return !(*this == other); }

private:
    qint32 m_code = 0;
    QString m_msg;
    Type m_type = Type::Library;
};

} // namespace Kvaro

Q_DECLARE_METATYPE(Kvaro::Error)
