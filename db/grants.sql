-- The account the bootstrap page publishes to every client. It gets only what
-- the client does: read the operator's tables, read and write accounts and
-- board entries. Set @client_user, @client_host, @client_password and @db_name
-- first. One statement per line.
SET @who = CONCAT(QUOTE(@client_user), '@', QUOTE(@client_host));
SET @stmt = CONCAT('CREATE USER IF NOT EXISTS ', @who, ' IDENTIFIED BY ', QUOTE(@client_password));
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = CONCAT('GRANT SELECT ON `', @db_name, '`.`Jifen` TO ', @who);
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = CONCAT('GRANT SELECT ON `', @db_name, '`.`zdy` TO ', @who);
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = CONCAT('GRANT SELECT ON `', @db_name, '`.`advert` TO ', @who);
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = CONCAT('GRANT SELECT ON `', @db_name, '`.`fuwu_count` TO ', @who);
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = CONCAT('GRANT SELECT, INSERT, UPDATE ON `', @db_name, '`.`user` TO ', @who);
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = CONCAT('GRANT SELECT, INSERT, UPDATE ON `', @db_name, '`.`fuwu` TO ', @who);
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
DEALLOCATE PREPARE grant_stmt;
