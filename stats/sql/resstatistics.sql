-- The empty production-statistics day, ResStatisticsNULL.db: one row per node C<camera>_D<pass>
-- (0..7, 8 = all), each with 24 hourly OK and NG counts of 0 ("0 " per hour). The station copies
-- it over ResStatistics.db when that is missing and after each archived day; it only updates rows.
CREATE TABLE resstatistics(name TEXT PRIMARY KEY, value1 TEXT, value2 TEXT);
WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n < 8)
INSERT INTO resstatistics(name, value1, value2)
SELECT 'C' || c.n || '_D' || p.n,
       '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ',
       '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 '
FROM i AS c, i AS p ORDER BY c.n, p.n;
