/*
 * Runs the batch archive against a real SQLite file: jobs are created, pages and page failures are
 * added under a job id, and the listings and counters are read back. The helpers open connections
 * of their own to the same path, to look at columns and stored text or to put in rows that the
 * archive's functions would not write. The tests count on starting without a database, as the
 * first id is expected to be 1 and job lists are compared by size.
 */
#include "core/paths.h"
#include "stores/batch_archive.h"
#include "stores/sqlite_db.h"
#include "stores/sqlite_schema.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <thread>

using namespace sorvane;
using namespace sorvane::stores;
using namespace sorvane::stores::batch_archive;

namespace {

// Opens the file without building the archive's tables, which lets the legacy test create its own
// jobs table. Elsewhere an archive function has to run first.
Connection open_db() { return Connection::open(core::batch_db_path()); }

QStringList columns(Connection& conn, const QString& table) {
    Statement st = conn.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    st.bind_all(table);
    QStringList names;
    while (st.step()) names << st.text(0);
    return names;
}

// Reads the text as stored, without the archive's parser. The marker cannot be mistaken for "[]",
// the text of a page without lines.
QString stored_lines_json(qint64 job_id, int page_index) {
    Connection conn = open_db();
    Statement st = conn.prepare(QStringLiteral("SELECT lines_json FROM pages WHERE job_id = ? AND page_index = ?"));
    st.bind_all(job_id, page_index);
    return st.step() ? st.text(0) : QStringLiteral("<no row>");
}

// Goes round add_page, so the text may be anything and the job's counters do not move. The pages
// table must already exist.
void store_raw_page(qint64 job_id, int page_index, const QString& lines_json) {
    run_operation(open_db(), [&](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO pages (job_id, file_path, page_index, lines_json) VALUES (?, ?, ?, ?)"),
                  job_id, QStringLiteral("raw.png"), page_index, lines_json);
    });
}

std::vector<int> page_indexes(const std::vector<BatchPage>& pages) {
    std::vector<int> out;
    for (const auto& p : pages) out.push_back(p.page_index);
    return out;
}

// Lists the jobs again on each call, so the counters are current. A missing id fails the test but
// still returns an empty job, and the caller runs on.
BatchJob job(qint64 id) {
    for (const BatchJob& j : list_jobs())
        if (j.id == id) return j;
    ADD_FAILURE() << "no job " << id;
    return {};
}

}  // namespace

TEST(BatchArchive, NewDatabaseHasAllTablesAtVersionOne) {
    ASSERT_FALSE(QFile::exists(core::batch_db_path()));
    // This first call is what creates the file and its tables, which the connection below then
    // inspects.
    EXPECT_TRUE(list_jobs().empty());
    Connection conn = open_db();
    EXPECT_EQ(schema_version(conn), 1);
    EXPECT_EQ(columns(conn, QStringLiteral("jobs")),
              QStringList({"id", "folder_path", "created_at", "status", "total_pages", "completed_pages",
                           "failed_pages"}));
    EXPECT_EQ(columns(conn, QStringLiteral("pages")),
              QStringList({"id", "job_id", "file_path", "page_index", "lines_json"}));
    EXPECT_EQ(columns(conn, QStringLiteral("page_errors")),
              QStringList({"id", "job_id", "file_path", "page_index", "message"}));
}

TEST(BatchArchive, LegacyJobsTableGainsFailedPages) {
    QDir().mkpath(core::app_dir());
    // An older layout: no failed_pages column, and the schema version still at 0, SQLite's value
    // for a new file. The list_jobs() call below has to upgrade it and keep the row.
    run_operation(open_db(), [](Connection& c) {
        c.execute(QStringLiteral("CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, folder_path TEXT NOT NULL, "
                                 "created_at TEXT NOT NULL, status TEXT NOT NULL, total_pages INTEGER NOT NULL, "
                                 "completed_pages INTEGER NOT NULL)"));
        c.execute(QStringLiteral("INSERT INTO jobs (folder_path, created_at, status, total_pages, completed_pages) "
                                 "VALUES ('/old', '2024-01-01T00:00:00+00:00', 'done', 3, 3)"));
    });
    const auto jobs = list_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].folder_path, QStringLiteral("/old"));
    EXPECT_EQ(jobs[0].completed_pages, 3);
    EXPECT_EQ(jobs[0].failed_pages, 0);
    Connection conn = open_db();
    EXPECT_EQ(schema_version(conn), 1);
    EXPECT_TRUE(columns(conn, QStringLiteral("jobs")).contains(QStringLiteral("failed_pages")));
}

TEST(BatchArchive, JobsAreNewestFirstAndIdsNeverReused) {
    const qint64 first = create_job(QStringLiteral("/manga/巻1"), 12);
    EXPECT_EQ(first, 1);
    const qint64 second = create_job(QStringLiteral("/manga/巻2"), 5);
    const auto jobs = list_jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].id, second);
    const BatchJob& j = jobs[1];
    EXPECT_EQ(j.folder_path, QStringLiteral("/manga/巻1"));
    EXPECT_EQ(j.status, STATUS_PENDING);
    EXPECT_EQ(j.total_pages, 12);
    EXPECT_EQ(j.completed_pages, 0);
    EXPECT_EQ(j.failed_pages, 0);
    EXPECT_EQ(j.created_at.size(), 25);
    EXPECT_TRUE(j.created_at.endsWith(QStringLiteral("+00:00")));

    // The newest job is the one to delete. Without AUTOINCREMENT, SQLite takes the highest id
    // present plus one, so with only job 1 left the next would be 2 again; here it must be above
    // 2.
    delete_job(second);
    EXPECT_GT(create_job(QStringLiteral("/manga/巻3"), 1), second);
}

TEST(BatchArchive, StatusTextIsStoredAsGiven) {
    const qint64 id = create_job(QStringLiteral("/f"), 1);
    for (const QString& status : {QString(STATUS_RUNNING), QString(STATUS_DONE), QStringLiteral("paused?")}) {
        set_job_status(id, status);
        EXPECT_EQ(job(id).status, status);
    }
    // An unknown id changes no row and is not an error.
    EXPECT_NO_THROW(set_job_status(999, QString(STATUS_FAILED)));
}

TEST(BatchArchive, PagesAreListedByIndexAndCounted) {
    const qint64 id = create_job(QStringLiteral("/f"), 4);
    for (int index : {2, 0, 1}) add_page(id, QStringLiteral("/f/%1.png").arg(index), index, {});
    // A second page at index 1 is kept beside the first, not put in its place. The counter goes by
    // pages added, so it reaches 4 for three different indexes.
    add_page(id, QStringLiteral("/f/1-again.png"), 1, {{QStringLiteral("a"), QStringLiteral("b"), {1, 2, 3, 4}}});

    const auto pages = list_pages(id);
    EXPECT_EQ(page_indexes(pages), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(pages[0].file_path, QStringLiteral("/f/0.png"));
    EXPECT_EQ(pages[0].job_id, id);
    EXPECT_TRUE(pages[0].lines.empty());
    EXPECT_EQ(stored_lines_json(id, 0), QStringLiteral("[]"));
    EXPECT_EQ(job(id).completed_pages, 4);
    EXPECT_EQ(job(id).failed_pages, 0);
}

TEST(BatchArchive, LinesJsonIsOneAsciiLine) {
    const qint64 id = create_job(QStringLiteral("/f"), 1);
    const std::vector<BatchLine> lines{
        {QStringLiteral("吹き出し") + QString::fromUcs4(U"\U0001F600"), QStringLiteral("Speech \"bubble\""),
         {10, 20, 300, 40}},
        {QStringLiteral("a\\b\n\t\x01\x7f"), QString(), {0, -1, 0, 2147483647}},
    };
    add_page(id, QStringLiteral("/f/0.png"), 0, lines);
    EXPECT_EQ(stored_lines_json(id, 0),
              QStringLiteral(R"([{"text": "\u5439\u304d\u51fa\u3057\ud83d\ude00", "translation": "Speech \"bubble\"", )"
                             R"("rect": [10, 20, 300, 40]}, {"text": "a\\b\n\t\u0001\u007f", "translation": "", )"
                             R"("rect": [0, -1, 0, 2147483647]}])"));

    const auto pages = list_pages(id);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].lines.size(), 2u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(pages[0].lines[i].text, lines[i].text);
        EXPECT_EQ(pages[0].lines[i].translation, lines[i].translation);
        EXPECT_EQ(pages[0].lines[i].rect, lines[i].rect);
    }
}

TEST(BatchArchive, ReadingStoredLines) {
    const qint64 good = create_job(QStringLiteral("/good"), 1);
    // Any valid JSON layout reads, and extra members are ignored.
    store_raw_page(good, 0,
                   QStringLiteral("[ {\"rect\":[1,2,3,4],\"extra\":true,\"translation\":\"Hi\",\"text\":\"\\u3084\"} ]"));
    const auto pages = list_pages(good);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].lines.size(), 1u);
    EXPECT_EQ(pages[0].lines[0].text, QStringLiteral("や"));
    EXPECT_EQ(pages[0].lines[0].translation, QStringLiteral("Hi"));
    EXPECT_EQ(pages[0].lines[0].rect, (std::array<int, 4>{1, 2, 3, 4}));

    const char* broken[] = {
        R"([{"text": "a", "translation": "b"}])",                     // no rect
        R"([{"text": "a", "rect": [1, 2, 3, 4]}])",                   // no translation
        R"([{"text": "a", "translation": "b", "rect": [1, 2, 3]}])",  // three numbers
        R"([{"text": "a", "translation": "b", "rect": [1, 2, 3, 4.5]}])",
        R"({"text": "a"})",
        "[{",
    };
    for (const char* text : broken) {
        const qint64 id = create_job(QStringLiteral("/bad"), 2);
        // A good page comes first, so the throw below shows that one bad page fails the job's
        // whole listing and is not skipped.
        add_page(id, QStringLiteral("fine.png"), 0, {});
        store_raw_page(id, 1, QString::fromUtf8(text));
        EXPECT_THROW(list_pages(id), sorvane::Error) << text;
    }
    // Only the job with the bad page is affected.
    EXPECT_EQ(list_pages(good).size(), 1u);
    // Listing jobs does not parse pages, so the good job and the six broken ones are all there.
    EXPECT_EQ(list_jobs().size(), 1u + std::size(broken));
}

TEST(BatchArchive, FailedPagesAreListedAndCounted) {
    const qint64 id = create_job(QStringLiteral("/f"), 3);
    add_page(id, QStringLiteral("/f/1.png"), 1, {});
    // The failures go in as 2, then 0, and must be listed by index.
    mark_page_failed(id, QStringLiteral("/f/2.png"), 2, QStringLiteral("cannot read image"));
    mark_page_failed(id, QStringLiteral("/f/0.png"), 0, QStringLiteral("画像が壊れています"));
    const auto errors = list_page_errors(id);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].page_index, 0);
    EXPECT_EQ(errors[0].file_path, QStringLiteral("/f/0.png"));
    EXPECT_EQ(errors[0].message, QStringLiteral("画像が壊れています"));
    EXPECT_EQ(errors[1].page_index, 2);
    EXPECT_EQ(job(id).completed_pages, 1);
    EXPECT_EQ(job(id).failed_pages, 2);
    EXPECT_EQ(page_indexes(list_pages(id)), (std::vector<int>{1}));
}

TEST(BatchArchive, RowsForAMissingJobAreStoredWithoutCounters) {
    // No job 42 exists. The rows are stored all the same, and no job is made up to hold the
    // counts.
    add_page(42, QStringLiteral("p.png"), 0, {});
    mark_page_failed(42, QStringLiteral("q.png"), 1, QStringLiteral("x"));
    EXPECT_EQ(list_pages(42).size(), 1u);
    EXPECT_EQ(list_page_errors(42).size(), 1u);
    EXPECT_TRUE(list_jobs().empty());
}

TEST(BatchArchive, DeleteJobTouchesOnlyItsOwnRows) {
    const qint64 keep = create_job(QStringLiteral("/keep"), 2);
    const qint64 drop = create_job(QStringLiteral("/drop"), 2);
    // Both jobs get the same file names and indexes, so only the job id can tell their rows apart.
    for (qint64 id : {keep, drop}) {
        add_page(id, QStringLiteral("a.png"), 0, {});
        mark_page_failed(id, QStringLiteral("b.png"), 1, QStringLiteral("bad"));
    }
    delete_job(drop);
    EXPECT_TRUE(list_pages(drop).empty());
    EXPECT_TRUE(list_page_errors(drop).empty());
    ASSERT_EQ(list_jobs().size(), 1u);
    EXPECT_EQ(list_jobs()[0].id, keep);
    EXPECT_EQ(list_pages(keep).size(), 1u);
    EXPECT_EQ(list_page_errors(keep).size(), 1u);

    EXPECT_NO_THROW(delete_job(12345));
    EXPECT_EQ(list_jobs().size(), 1u);
}

TEST(BatchArchive, TwoWriterThreads) {
    // Created before the threads start, so the tables exist by then.
    const qint64 a = create_job(QStringLiteral("/a"), 0);
    const qint64 b = create_job(QStringLiteral("/b"), 0);
    constexpr int kPerThread = 20;
    std::atomic<int> failures{0};
    // Each thread adds pages to its own job, but the second also marks failures on job a. Both
    // therefore update a's row at the same time, one raising completed_pages and the other
    // failed_pages, and a lost update would leave one of them below 20.
    auto worker = [&](qint64 own, bool fail_some) {
        // An exception leaving a thread's function would end the whole process, so it is turned
        // into a test failure here.
        try {
            for (int i = 0; i < kPerThread; ++i) {
                add_page(own, QStringLiteral("p.png"), i, {{QStringLiteral("文"), QStringLiteral("text"), {i, i, 1, 1}}});
                if (fail_some) mark_page_failed(a, QStringLiteral("e.png"), i, QStringLiteral("bad"));
                set_job_status(own, QString(STATUS_RUNNING));
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            ++failures;
        }
    };
    std::thread one(worker, a, false), two(worker, b, true);
    for (int i = 0; i < 10; ++i) list_jobs();  // a reader alongside
    one.join();
    two.join();
    ASSERT_EQ(failures, 0);
    EXPECT_EQ(job(a).completed_pages, kPerThread);
    EXPECT_EQ(job(a).failed_pages, kPerThread);
    EXPECT_EQ(job(b).completed_pages, kPerThread);
    EXPECT_EQ(job(b).failed_pages, 0);
    EXPECT_EQ(list_pages(a).size(), std::size_t(kPerThread));
    EXPECT_EQ(list_page_errors(a).size(), std::size_t(kPerThread));
}
